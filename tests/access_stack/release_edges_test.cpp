// The edges of a release on the real stack (demo site, embedded database, the server's
// driver, data module and link, simulated terminals over loopback): another read while the
// turnstile is open never loses the rotation of the person released, and the standard
// message that shows a passage over goes out only once the passage is committed.

#include <QFile>

#include "access_stack.h"

namespace zelvar::test {
namespace {

// Whether a line of the event log ends with `texto`.
bool logContem(const EventLog& log, const QString& texto) {
    for (const QString& l : log.linhas())
        if (l.endsWith(texto)) return true;
    return false;
}

// Terminal 1 (entry only, firmware 6) releases Ana (1001). Another read comes while the
// turnstile is open: after the release, or queued with hers and so reaching the watch
// before the rotation. It is dropped with a line; the released message stays on the
// display until she turns the turnstile, and her rotation is recorded.
TEST_F(AccessStack, AnotherReadDuringAReleaseNeverLosesTheRotation) {
    const struct {
        const char* nome;
        const char* cracha;
        bool comALeitura;  // sent together with Ana's read, before the release
    } casos[] = {
        {"the same badge again, during the watch", "1001", false},
        {"another badge, during the watch", "1002", false},
        {"the same badge again, queued while the released message goes out", "1001", true},
        {"another badge, queued while the released message goes out", "1002", true},
    };
    iniciar({1});
    const Tela liberada = tela("ANA", "ENTRADA LIBERADA");
    int linhas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        comandos.clear();
        telas.clear();
        const QString outro = QString::fromLatin1(c.cracha);
        if (c.comALeitura) {
            ASSERT_EQ(sim(1).model().read(QStringLiteral("1001"), 1), QString());
            ASSERT_EQ(sim(1).model().read(outro, 1), QString());
            sim(1).flush();
            ASSERT_TRUE(esperaLiberacao(1));
        } else {
            ler(1, "1001");
            ASSERT_TRUE(esperaLiberacao(1));
            ler(1, c.cracha);
        }
        const QString linhaLog =
            QStringLiteral("Vexa 1: leitura do crachá %1 durante a liberação descartada.")
                .arg(outro);
        ASSERT_TRUE(ate([&] { return logContem(log, linhaLog); }, 1)) << "the read is dropped";
        settle();
        EXPECT_EQ(vexa(1).EstadoAtual, ESTADO_MONITORAR_GIRO_CATRACA) << "still watching";
        EXPECT_TRUE(sim(1).model().released());
        EXPECT_EQ(telaAtual(1), liberada) << "the released message stays";
        EXPECT_EQ(comandos[1],
                  QList<int>({CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_LIBERA_CATRACA_SENTIDO2}));
        EXPECT_EQ(historicoOnline().size(), linhas);

        passar(1);
        ASSERT_TRUE(esperaFim(1, ++linhas));
        EXPECT_EQ(historicoOnline().last(), linha("1001", "E", "L", 0, 1));
        EXPECT_EQ(historicoOnline().size(), linhas) << "nothing recorded for the other read";
        EXPECT_EQ(comandos[1],
                  QList<int>({CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_LIBERA_CATRACA_SENTIDO2,
                              CMD::CMD_MENSAGEM_PADRAO}));
        EXPECT_EQ(telas[1], QList<Tela>({liberada, telaInicial[1]}));
        EXPECT_EQ(telaAtual(1), telaInicial[1]);
        EXPECT_FALSE(sim(1).model().released());
    }
}

// The database is slow to take Ana's passage (the test holds the next history row number
// in a transaction of its own, so the server's commit waits for it). The standard message
// after her rotation reaches terminal 1 once her passage is on disk in the journal, before
// its row is committed, and the loop goes on meanwhile: terminal 10 takes her next read
// into its decision, which waits for the passage accepted before it, and lets her out once
// the row is in.
TEST_F(AccessStack, TheStandardMessageAfterAPassageWaitsForItsJournalRecord) {
    prazoDecisao = 60;
    iniciar({1, 10});
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));

    // The passage that follows waits for the database until the row is let go.
    HeldHistoryRow reserva(bancoDoTeste());
    ASSERT_EQ(reserva.hold(), QString());

    // Whether the journal on disk held her passage when each standard message reached
    // terminal 1, and how many passages waited for the database then.
    QList<bool> noDiscoAoMostrar;
    QList<int> aguardandoAoMostrar;
    QObject::connect(&sim(1), &sim::SimTerminal::commandHandled, &sim(1), [&](int, quint8 c) {
        if (c != CMD::CMD_MENSAGEM_PADRAO) return;
        QFile diario(dm->journal().path());
        noDiscoAoMostrar.append(diario.open(QIODevice::ReadOnly) &&
                                diario.readAll().contains("0000000000001001"));
        aguardandoAoMostrar.append(dm->passagensNoDiario());
    });
    passar(1);
    ler(10, "1001");
    ASSERT_TRUE(eventsUntil([&] {
        return !noDiscoAoMostrar.isEmpty() && emEstado(10, ESTADO_VALIDAR_ACESSO) &&
               vexa(10).EstadoAnterior == ESTADO_VALIDAR_ACESSO;
    })) << "the loop waited for the commit";
    settle();
    EXPECT_EQ(noDiscoAoMostrar, QList<bool>{true}) << "shown over before it was durable";
    EXPECT_EQ(aguardandoAoMostrar, QList<int>{1});
    EXPECT_EQ(telaAtual(1), telaInicial[1]);
    EXPECT_FALSE(sim(10).model().released()) << "decided before her passage was in";

    ASSERT_TRUE(reserva.release());
    ASSERT_TRUE(eventsUntil([&] { return sim(10).model().released(); }, 10000));
    EXPECT_EQ(historicoOnline().value(0), linha("1001", "E", "L", 0, 1));
    EXPECT_EQ(comandos[1], QList<int>({CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_LIBERA_CATRACA_SENTIDO2,
                                       CMD::CMD_MENSAGEM_PADRAO}));
}

}  // namespace
}  // namespace zelvar::test
