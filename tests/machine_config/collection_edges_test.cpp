// Offline tickets at the edges of collection, on the real stack: a site that does not
// collect (VERIFICA_COLETA_MEGA = 'N') on every firmware line, and a terminal that fell
// back to offline mode while its link stayed up.

#include "config_stack.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

class CollectionEdgesTest : public ConfigStack {
  protected:
    QDateTime quando(int hora, int minuto) const {
        return QDateTime(QDate(2026, 1, 4), QTime(hora, minuto));
    }
    bool emPolling(int n) { return emEstado(n, ESTADO_POLLING); }
    bool logou(const QString& trecho) { return log.linhas().join('\n').contains(trecho); }
    // Passes of the driver, the clock moving `passo` seconds after each, for at most
    // `segundos` of the terminals' time.
    bool durante(double segundos, const std::function<bool()>& done, double passo = 0.25) {
        for (double t = 0; t < segundos; t += passo) {
            if (done()) return true;
            passe(passo);
        }
        return done();
    }
};

// A Vexa Net hands its store over by itself once the offline messages are in; a site that
// does not collect must leave it there all the same: nothing imported, nothing answered.
TEST_F(CollectionEdgesTest, SiteWithoutCollectionLeavesAVexaNetStoreAlone) {
    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET VERIFICA_COLETA_MEGA = 'N'"));
    start({8});
    sim(8).model().storeOfflineTicket(11, QStringLiteral("1002"), quando(7, 15));
    sim(8).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(7, 16));
    ASSERT_TRUE(runUntil([&] { return emPolling(8); })) << log.linhas().join('\n').toStdString();
    // Some time in polling: whatever the terminal offered has had time to arrive.
    durante(12, [] { return false; });

    EXPECT_EQ(sim(8).model().storedTickets().size(), 2u);
    EXPECT_TRUE(historico().isEmpty());
    EXPECT_TRUE(linhasArquivoMensal().isEmpty());
    EXPECT_TRUE(logou(QStringLiteral("Vexa 8: bilhete off-line oferecido com a coleta desligada")))
        << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(emPolling(8) || emEstado(8, ESTADO_ESPERA) ||
                emEstado(8, ESTADO_ENVIAR_PING_ONLINE));
}

// The server fell silent past the change-over limit (20 s) with the link up: the terminal
// dropped to offline mode and stored a passage. As soon as it answers online again, its
// store is collected; nothing waits for a reconnection. The same on a turnstile, which
// idles in polling, and on a barrier gate, which idles watching its sensors.
struct Ocioso {
    int terminal;
    quint8 estado;
};

class FallBackTest : public CollectionEdgesTest, public ::testing::WithParamInterface<Ocioso> {};

TEST_P(FallBackTest, TerminalThatFellBackOfflineIsCollectedWhenItAnswersAgain) {
    const int n = GetParam().terminal;
    const auto ocioso = [&] { return emEstado(n, GetParam().estado); };
    start({n});
    ASSERT_TRUE(runUntil([&] { return ocioso() && sim(n).model().online(); }))
        << log.linhas().join('\n').toStdString();
    for (int i = 0; i < 10; ++i) passe();
    int sondas = 0;
    QObject::connect(&sim(n), &sim::SimTerminal::commandHandled, &sim(n), [&](int, quint8 c) {
        if (c == CMD::CMD_RECEBER_HORARIOS_SEGUNDOS || c == CMD::CMD_RECEBER_VERSAO_FIRMWARE)
            ++sondas;
    });

    // 25 s without a word from the server: the terminal works offline.
    manual.advanceSeconds(25);
    sim(n).tick();
    ASSERT_FALSE(sim(n).model().online());
    ASSERT_EQ(sim(n).model().read(QStringLiteral("1001"), 1), QString());
    sim(n).flush();
    ASSERT_EQ(sim(n).model().storedTickets().size(), 1u);

    // The server speaks again; within a few seconds the ticket (a refusal: the terminal
    // has no offline list) is in the monthly file.
    EXPECT_TRUE(durante(10, [&] { return !linhasArquivoMensal().isEmpty(); }))
        << log.linhas().join('\n').toStdString();
    ASSERT_EQ(linhasArquivoMensal().size(), 1);
    EXPECT_TRUE(
        linhasArquivoMensal().first().startsWith(QStringLiteral("12;0000000000001001;%1;").arg(n)))
        << linhasArquivoMensal().first().toStdString();
    // Answered once its line is durable: the terminal lets it go.
    EXPECT_TRUE(durante(10, [&] { return sim(n).model().storedTickets().empty(); }));
    EXPECT_TRUE(durante(10, [&] { return ocioso() && sim(n).model().online(); }));
    // Never through a reconnection: no probe, no firmware identification.
    EXPECT_EQ(sondas, 0);
    EXPECT_TRUE(logou(QStringLiteral("Vexa %1: possível modo off-line").arg(n)))
        << log.linhas().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Terminais, FallBackTest,
                         ::testing::Values(Ocioso{2, ESTADO_POLLING},
                                           Ocioso{6, ESTADO_MONITORAR_EVENTO_SENSOR}),
                         [](const auto& info) {
                             return info.param.terminal == 6 ? std::string("BarrierGate")
                                                             : std::string("Turnstile");
                         });

}  // namespace
}  // namespace zelvar::test
