// The whole server side (driver, link, data module, simulated terminals) on a database
// of a private Firebird server whose process stops for a few seconds and starts again.

#include "server_stack.h"

namespace zelvar::test {
namespace {

TEST_F(ServerStack, PassagesThroughADatabaseOutageLandOnceInOrder) {
    iniciar({1});
    QList<bool> estados;
    QStringList textos;
    dm->setDatabaseStateHook([&](bool disponivel, const QString& texto) {
        estados << disponivel;
        textos << texto;
    });

    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 1));

    // The Firebird process goes away: decisions take the database-failure path and the
    // refusals wait in the spool.
    QElapsedTimer fora;
    fora.start();
    fb.stop();
    for (const char* cracha : {"1009", "1001"}) {
        telas.clear();
        const int antes = dm->passagensNoDiario();
        ler(1, cracha);
        ASSERT_TRUE(ate([&] {
            return emEstado(1, ESTADO_POLLING) && dm->passagensNoDiario() > antes;
        })) << log.linhas().join('\n').toStdString();
        EXPECT_EQ(telas[1].value(0), tela("FALHA NO", "ACESSO"));
    }
    EXPECT_EQ(estados, QList<bool>{false});

    // Back after a few real seconds; the journal's writer writes what waited.
    QThread::msleep(quint64(qMax<qint64>(0, 3000 - fora.elapsed())));
    ASSERT_TRUE(fb.start()) << fb.error().toStdString();
    advance(double(TDMTop::kReconnectIntervalMs) / 1000);
    ASSERT_TRUE(ate([&] { return dm->passagensNoDiario() == 0 && estados.size() == 2; }, 30))
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(estados, (QList<bool>{false, true}));
    EXPECT_TRUE(textos.value(0).startsWith("Banco de dados indisponível"));
    EXPECT_TRUE(textos.value(1).startsWith("Banco de dados disponível novamente"));
    const QString linhasDoLog = log.linhas().join('\n');
    EXPECT_EQ(linhasDoLog.count("Banco de dados indisponível"), 1);
    EXPECT_EQ(linhasDoLog.count("Banco de dados disponível novamente"), 1);
    EXPECT_FALSE(linhasDoLog.contains(fb.password()));

    telas.clear();
    ler(1, "1009");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(telaAtual(1), tela("IARA", "ENTRADA LIBERADA"));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 4));
    EXPECT_EQ(
        historicoOnline(),
        (QList<LinhaHistorico>{linha("1001", "E", "L", 0, 1), linha("1009", "E", "B", 99, 1, ""),
                               linha("1001", "E", "B", 99, 1, ""), linha("1009", "E", "L", 0, 1)}));
}

// A terminal comes back while the database is away and hands over its stored tickets:
// they wait durably and land once, in order, when the database answers again.
TEST_F(ServerStack, TicketsCollectedDuringAnOutageLandOnceInOrder) {
    iniciar({2});
    fb.stop();
    sim(2).dropConnection();
    const QDateTime dia(QDate(2026, 1, 4), QTime(10, 0));
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), dia);
    sim(2).model().storeOfflineTicket(11, QStringLiteral("1002"), dia.addSecs(300));
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1003"), dia.addSecs(600));
    sim(2).comeBack();
    ASSERT_TRUE(ate([&] { return sim(2).model().storedTickets().empty(); }, 10))
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(dm->bilhetesNoDiario(), 3);

    ASSERT_TRUE(fb.start()) << fb.error().toStdString();
    advance(double(TDMTop::kReconnectIntervalMs) / 1000);
    EXPECT_EQ(drenarPendentes(), 3) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(dm->bilhetesNoDiario(), 0);
    EXPECT_EQ(historico(), (QStringList{"0000000000001001;E;L;2;2026-01-04 10:00",
                                        "0000000000001002;S;L;2;2026-01-04 10:05",
                                        "0000000000001003;E;L;2;2026-01-04 10:10"}));
    EXPECT_EQ(linhasArquivoMensal().size(), 3);
}

}  // namespace
}  // namespace zelvar::test
