// Collector urns, a turnstile with urn and a barrier gate of the demo site, end to end:
// the real server driver on its own timers, the simulated terminals over TCP, the
// embedded database. Time moves only when the test says so.

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>

#include "machine/visit_schedule.h"
#include "machine_config/config_stack.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar::test {
namespace {

constexpr int kUrna = 4;
constexpr int kCatracaUrna = 5;
constexpr int kCancela = 6;

class UrnGateStack : public ConfigStack {
  protected:
    void SetUp() override {
        ConfigStack::SetUp();
        autoRun = true;
        // Terminal 5 reads entries on its first reader and takes visitors' cards through
        // its second, over the urn.
        sql(QStringLiteral(
            "UPDATE TERMINAIS SET FUNCAOLEITOR1 = 1, FUNCAOLEITOR2 = 2 WHERE CODTERMINAL = 5"));
    }

    bool eventsUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            for (auto& t : sims) t->tick();
            return done();
        });
    }
    // Moves the clock a second at a time, letting the driver and the terminals act.
    void advance(double segundos) {
        for (double feito = 0; feito < segundos; feito += 1) {
            manual.advanceSeconds(std::min(1.0, segundos - feito));
            driver->reschedule();
            for (auto& t : sims) t->tick();
            settle();
        }
    }
    sim::TerminalModel& terminal(int numero) { return sim(numero).model(); }
    // The terminal idle in its watch (polling, or the sensor watch of a gate).
    bool ocioso(int numero) {
        const quint8 e = vexa(numero).EstadoAtual;
        return e == (numero == kCancela ? ESTADO_MONITORAR_EVENTO_SENSOR : ESTADO_POLLING);
    }
    void iniciar(const QList<int>& numeros) {
        start(numeros);
        ASSERT_TRUE(eventsUntil([&] {
            for (int n : numeros)
                if (!ocioso(n)) return false;
            return true;
        }));
    }
    int recebidos(int numero, quint8 comando) {
        int n = 0;
        for (const sim::ReceivedCommand& c : terminal(numero).history()) n += c.comando == comando;
        return n;
    }
    QString visor(int numero) {
        return terminal(numero).displayLine1() + u'|' + terminal(numero).displayLine2();
    }
    // Online history rows of a terminal: "badge;direction;state".
    QStringList historico(int numero) {
        QStringList rows;
        QSqlQuery q(db.open());
        q.exec(QStringLiteral("SELECT CRACHA, SENTIDO, ESTADO FROM HISTORICO WHERE ORIGEM = 'T' "
                              "AND TERMINAL = %1 ORDER BY ACESSO")
                   .arg(numero));
        while (q.next())
            rows << QStringLiteral("%1;%2;%3")
                        .arg(q.value(0).toString().trimmed(), q.value(1).toString().trimmed(),
                             q.value(2).toString().trimmed());
        return rows;
    }
    // A history row may land a few milliseconds after the step that wrote it.
    bool historicoChega(int numero, int linhas) {
        return eventsUntil([&] { return historico(numero).size() >= linhas; });
    }
};

TEST_F(UrnGateStack, CollectorUrnTakesTheVisitorsCardAndRecordsTheExitOnce) {
    iniciar({kUrna});
    ASSERT_TRUE(terminal(kUrna).read(QStringLiteral("1011")).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kUrna).urnOpen(); }));
    EXPECT_EQ(visor(kUrna).right(16), "RECOLHENDO CART.");
    EXPECT_EQ(terminal(kUrna).relay(2).pulses, 1);
    EXPECT_EQ(vexa(kUrna).EstadoAtual, ESTADO_MONITORA_URNA);

    ASSERT_TRUE(terminal(kUrna).urn().isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return emEstado(kUrna, ESTADO_AGUARDA_TEMPO_MENSAGEM); }));
    EXPECT_EQ(visor(kUrna).right(16), "Acesso liberado ");
    advance(2);  // the released message's time
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kUrna); }));
    EXPECT_TRUE(terminal(kUrna).greenLed());
    EXPECT_EQ(recebidos(kUrna, CMD::CMD_ACIONAR_BIP_CURTO), 1);
    EXPECT_EQ(recebidos(kUrna, CMD::CMD_ACIONAR_RELE1), 1);
    ASSERT_TRUE(historicoChega(kUrna, 1));
    EXPECT_EQ(historico(kUrna), QStringList{"0000000000001011;S;L"});

    // The visitor's badge was used up by its card: a second read is refused ("Crachá não
    // habilitado", 12).
    ASSERT_TRUE(terminal(kUrna).read(QStringLiteral("1011")).isEmpty());
    ASSERT_TRUE(historicoChega(kUrna, 2));
    EXPECT_EQ(historico(kUrna).at(1), "0000000000001011;S;B");
    EXPECT_FALSE(terminal(kUrna).urnOpen());
}

// However the visitor is read at a collector urn, a release there takes her card: she never
// leaves with both the card and a badge that still opens the site.
TEST_F(UrnGateStack, EveryWayOfReadingAtTheUrnTakesTheCard) {
    const struct {
        const char* nome;
        std::function<QString(sim::TerminalModel&)> ler;
    } casos[] = {
        {"keypad", [](sim::TerminalModel& t) { return t.key(QStringLiteral("1011")); }},
        {"finger", [](sim::TerminalModel& t) { return t.finger(QStringLiteral("1011"), -1); }},
    };
    iniciar({kUrna});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("UPDATE PEDESTRES SET CRACHA_DESABILITADO = 'N' WHERE CODIGO = 11"));
        sql(QStringLiteral("DELETE FROM HISTORICO"));
        ASSERT_TRUE(c.ler(terminal(kUrna)).isEmpty());
        ASSERT_TRUE(eventsUntil([&] { return terminal(kUrna).urnOpen(); }));
        EXPECT_EQ(visor(kUrna).right(16), "RECOLHENDO CART.");
        EXPECT_TRUE(historico(kUrna).isEmpty()) << "recorded only once the card is in";
        ASSERT_TRUE(terminal(kUrna).urn().isEmpty());
        ASSERT_TRUE(historicoChega(kUrna, 1));
        EXPECT_EQ(historico(kUrna), QStringList{"0000000000001011;S;L"});
        advance(2);
        ASSERT_TRUE(eventsUntil([&] { return ocioso(kUrna); }));
        // The badge went with the card.
        ASSERT_TRUE(terminal(kUrna).read(QStringLiteral("1011")).isEmpty());
        ASSERT_TRUE(historicoChega(kUrna, 2));
        EXPECT_EQ(historico(kUrna).at(1), "0000000000001011;S;B");
        advance(3);
        ASSERT_TRUE(eventsUntil([&] { return ocioso(kUrna); }));
    }
}

// The visitor's badge is read again (or another badge) just before the card falls: both
// tickets reach the urn watch together, the read first. The card is in the urn, so the
// exit happened: it is recorded and shown released; the read is dropped with a line.
TEST_F(UrnGateStack, ACardBehindAnotherReadIsStillTakenAndRecorded) {
    iniciar({kUrna});
    int linhas = 0;
    for (const char* outro : {"1011", "1002"}) {
        SCOPED_TRACE(outro);
        const int reles = recebidos(kUrna, CMD::CMD_ACIONAR_RELE1);
        if (linhas > 0)
            sql(
                QStringLiteral("UPDATE PEDESTRES SET CRACHA_DESABILITADO = 'N' "
                               "WHERE CODIGO = 11"));
        ASSERT_TRUE(terminal(kUrna).read(QStringLiteral("1011")).isEmpty());
        ASSERT_TRUE(eventsUntil([&] { return terminal(kUrna).urnOpen(); }));
        ASSERT_TRUE(eventsUntil([&] { return emEstado(kUrna, ESTADO_MONITORA_URNA); }));
        ASSERT_TRUE(terminal(kUrna).read(QString::fromLatin1(outro)).isEmpty());
        ASSERT_TRUE(terminal(kUrna).urn().isEmpty());
        sim(kUrna).flush();
        ASSERT_TRUE(eventsUntil([&] { return emEstado(kUrna, ESTADO_AGUARDA_TEMPO_MENSAGEM); }));
        EXPECT_EQ(visor(kUrna).right(16), "Acesso liberado ");
        EXPECT_EQ(recebidos(kUrna, CMD::CMD_ACIONAR_RELE1), reles + 1);
        advance(2);
        ASSERT_TRUE(eventsUntil([&] { return ocioso(kUrna); }));
        ASSERT_TRUE(historicoChega(kUrna, ++linhas));
        EXPECT_EQ(historico(kUrna).last(), "0000000000001011;S;L");
        EXPECT_FALSE(visor(kUrna).contains("CANCELADO"));
        EXPECT_TRUE(log.linhas().join('\n').contains(
            QStringLiteral("Vexa 4: leitura do crachá %1 durante a liberação descartada.")
                .arg(QString::fromLatin1(outro))));
    }
    settle();
    EXPECT_EQ(historico(kUrna).size(), 2) << "nothing recorded for the other reads";
}

TEST_F(UrnGateStack, NoCardWithinSevenSecondsCancelsAndRecordsNothing) {
    iniciar({kUrna});
    const int pings = recebidos(kUrna, CMD::CMD_PING_ONLINE);
    ASSERT_TRUE(terminal(kUrna).read(QStringLiteral("1001")).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return emEstado(kUrna, ESTADO_MONITORA_URNA); }));
    advance(6);
    // Still waiting, and kept alive meanwhile (every 3 s).
    EXPECT_EQ(vexa(kUrna).EstadoAtual, ESTADO_MONITORA_URNA);
    EXPECT_EQ(recebidos(kUrna, CMD::CMD_PING_ONLINE) - pings, 2);
    advance(1.1);
    ASSERT_TRUE(eventsUntil([&] { return visor(kUrna).contains("CANCELADO"); }));
    EXPECT_EQ(visor(kUrna), "     ACESSO     |   CANCELADO    ");
    advance(2);  // the refused message's time
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kUrna); }));
    settle();
    EXPECT_TRUE(historico(kUrna).isEmpty());
    EXPECT_FALSE(visor(kUrna).contains("CANCELADO"));
}

TEST_F(UrnGateStack, TurnstileWithUrnReleasesAfterTheCardAndRecordsTheRotation) {
    iniciar({kCatracaUrna});
    ASSERT_TRUE(terminal(kCatracaUrna).read(QStringLiteral("1011"), 2).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCatracaUrna).urnOpen(); }));
    EXPECT_EQ(visor(kCatracaUrna).right(16), "RECOLHENDO CART.");
    ASSERT_TRUE(terminal(kCatracaUrna).urn().isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCatracaUrna).released(); }));
    EXPECT_EQ(visor(kCatracaUrna).right(16), "Acesso liberado ");
    // Not recorded until the turnstile turns.
    settle();
    EXPECT_TRUE(historico(kCatracaUrna).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return emEstado(kCatracaUrna, ESTADO_MONITORAR_GIRO_CATRACA); }));
    ASSERT_TRUE(terminal(kCatracaUrna).pass(sim::TerminalModel::Direction::Exit).isEmpty());
    ASSERT_TRUE(historicoChega(kCatracaUrna, 1)) << vexa(kCatracaUrna).EstadoAtual;
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kCatracaUrna); }));
    settle();
    // Once, released; its direction is the rotation watch's reading of the rotation.
    const QStringList linhas = historico(kCatracaUrna);
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_TRUE(linhas[0].startsWith("0000000000001011;")) << linhas[0].toStdString();
    EXPECT_TRUE(linhas[0].endsWith(";L")) << linhas[0].toStdString();
}

TEST_F(UrnGateStack, ResultTwentyNineAsksForTheCardWithALongBeep) {
    // The site's procedure sends visitors reading at the entry reader of terminal 5 to
    // the urn.
    QFile f(QStringLiteral(ZELVAR_SOURCE_DIR "/db/procedures.sql"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    const int inicio = texto.indexOf("CREATE OR ALTER PROCEDURE SP_LIBERA_ACESSO_PEDESTRE");
    const int fim = texto.indexOf(QRegularExpression("\\n  RESULTADO = 0;\\nEND\\^"), inicio);
    ASSERT_GT(inicio, 0);
    ASSERT_GT(fim, inicio);
    sql(texto.mid(inicio, fim - inicio) +
        "\n  RESULTADO = 0;\n  IF (TIPO_PEDESTRE = 'V' AND INCANALLEITOR = 2 AND INCODTERMINAL = "
        "5) THEN RESULTADO = 29;\nEND");

    iniciar({kCatracaUrna});
    ASSERT_TRUE(terminal(kCatracaUrna).read(QStringLiteral("1011"), 1).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return visor(kCatracaUrna).startsWith("DEPOSITE"); }));
    EXPECT_EQ(visor(kCatracaUrna), "DEPOSITE  CARTAO|                ");
    EXPECT_EQ(terminal(kCatracaUrna).longBeeps(), 1);
    EXPECT_FALSE(terminal(kCatracaUrna).released());
    EXPECT_FALSE(terminal(kCatracaUrna).urnOpen());
    advance(3);
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kCatracaUrna); }));
    settle();
    EXPECT_TRUE(historico(kCatracaUrna).isEmpty());
}

TEST_F(UrnGateStack, GateOpensByItsRelayAndRecordsThePassageOnceFromItsSensors) {
    iniciar({kCancela});
    ASSERT_TRUE(terminal(kCancela).read(QStringLiteral("1001")).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCancela).relay(1).pulses == 1; }));
    EXPECT_FALSE(terminal(kCancela).released());  // no turnstile command
    advance(2);                                   // the released message's time
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kCancela); }));
    settle();
    EXPECT_TRUE(historico(kCancela).isEmpty());

    ASSERT_TRUE(terminal(kCancela).sensor(1, true).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return vexa(kCancela).Sensor2; }));
    ASSERT_TRUE(terminal(kCancela).sensor(2, true).isEmpty());
    settle();
    EXPECT_TRUE(historico(kCancela).isEmpty());
    // `state N` shows the sensors too.
    EXPECT_EQ(terminal(kCancela).stateJson().value("sensors").toArray(),
              (QJsonArray{true, true, false}));
    ASSERT_TRUE(terminal(kCancela).sensor(2, false).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCancela).relay(1).pulses == 2; }));
    ASSERT_TRUE(historicoChega(kCancela, 1));
    advance(2);
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kCancela); }));
    // Sensors again, nobody released: the gate closes after them, nothing recorded.
    ASSERT_TRUE(terminal(kCancela).sensor(1, true).isEmpty());
    ASSERT_TRUE(terminal(kCancela).sensor(2, false).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCancela).relay(1).pulses == 3; }));
    settle();
    EXPECT_EQ(historico(kCancela), QStringList{"0000000000001001;E;L"});
    EXPECT_TRUE(vexa(kCancela).ListaDeBilhetesOnLine.count() == 0);
}

TEST_F(UrnGateStack, GateWhoseTimeRunsOutRecordsTheAccessAsNotPassed) {
    iniciar({kCancela});
    ASSERT_TRUE(terminal(kCancela).read(QStringLiteral("1001")).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCancela).relay(1).pulses == 1; }));
    advance(2);
    ASSERT_TRUE(eventsUntil([&] { return ocioso(kCancela); }));
    advance(2);
    settle();
    EXPECT_TRUE(historico(kCancela).isEmpty());
    advance(2);
    ASSERT_TRUE(historicoChega(kCancela, 1));
    EXPECT_EQ(historico(kCancela), QStringList{"0000000000001001;E;B"});
    // A late passage records nothing more.
    ASSERT_TRUE(terminal(kCancela).sensor(1, true).isEmpty());
    ASSERT_TRUE(terminal(kCancela).sensor(2, false).isEmpty());
    ASSERT_TRUE(eventsUntil([&] { return terminal(kCancela).relay(1).pulses == 2; }));
    settle();
    EXPECT_EQ(historico(kCancela).size(), 1);
}

TEST_F(UrnGateStack, AnIdleGateStaysInItsWatchAndKeepsItsKeepAlive) {
    iniciar({kCancela});
    const int antes = recebidos(kCancela, CMD::CMD_PING_ONLINE);
    // Nothing due before the keep-alive: the loop sleeps until then.
    const double espera = driver->proximoPrazo() - Retornar_SegundosSys();
    EXPECT_GT(espera, 0.0);
    EXPECT_LE(espera, 5.0 + faseKeepAlive(kCancela) + 0.01);
    for (int i = 1; i <= 3; ++i) {
        advance(6);
        ASSERT_TRUE(eventsUntil([&] {
            return recebidos(kCancela, CMD::CMD_PING_ONLINE) == antes + i && ocioso(kCancela);
        })) << i;
    }
    EXPECT_TRUE(terminal(kCancela).online());
    EXPECT_EQ(vexa(kCancela).EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR);
}

TEST_F(UrnGateStack, TurnstilesFreeBothWaysAreReleasedBothWaysAndRecordedByTheirRotation) {
    // Relay modes 8 and 9 give the turnstile a function no release rule names: it is
    // released both ways, and recorded when it turns (or its time runs out).
    sql(QStringLiteral("UPDATE TERMINAIS SET ACIONAMENTOLEITOR1 = 8 WHERE CODTERMINAL = 2"));
    sql(QStringLiteral("UPDATE TERMINAIS SET ACIONAMENTOLEITOR1 = 9 WHERE CODTERMINAL = 3"));
    iniciar({2, 3});
    ASSERT_TRUE(terminal(2).read(QStringLiteral("1001")).isEmpty());
    ASSERT_TRUE(terminal(3).read(QStringLiteral("1001")).isEmpty());
    for (int n : {2, 3}) {
        ASSERT_TRUE(eventsUntil([&] { return emEstado(n, ESTADO_MONITORAR_GIRO_CATRACA); })) << n;
        EXPECT_EQ(recebidos(n, CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS), 1) << n;
        EXPECT_TRUE(terminal(n).released()) << n;
    }
    ASSERT_TRUE(terminal(2).pass().isEmpty());
    ASSERT_TRUE(terminal(3).noPass().isEmpty());
    ASSERT_TRUE(historicoChega(2, 1));
    ASSERT_TRUE(historicoChega(3, 1));
    ASSERT_TRUE(eventsUntil([&] { return ocioso(2) && ocioso(3); }));
    settle();
    ASSERT_EQ(historico(2).size(), 1);
    EXPECT_TRUE(historico(2)[0].endsWith(";L"));
    ASSERT_EQ(historico(3).size(), 1);
    EXPECT_TRUE(historico(3)[0].endsWith(";B"));
}

}  // namespace
}  // namespace zelvar::test
