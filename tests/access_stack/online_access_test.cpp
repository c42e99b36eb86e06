// A badge read on each kind of terminal of the demo site, decided by the real server
// against the real database: what the terminal shows, the commands it receives in order,
// and the history row written when the passage ends.

#include "access_stack.h"

namespace zelvar::test {
namespace {

using D = sim::TerminalModel::Direction;

// Firmware 6 (the simulator's Vexa Acesso): released message, release, rotation watch,
// then the standard message.
TEST_F(AccessStack, ValidBadgeOnEachKindOfTurnstile) {
    const struct {
        const char* name;
        int terminal;
        quint8 release;        // command that opens the turnstile
        const char* sense;     // the terminal's own sense it shows released
        const char* line2;     // second display line
        std::optional<D> way;  // how the person turns a two-way turnstile
        const char* recorded;  // sense written to the history
    } cases[] = {
        // Terminals released the normal way count their sense 2 as the way in.
        {"entry only", 1, CMD::CMD_LIBERA_CATRACA_SENTIDO2, "exit", "ENTRADA LIBERADA", {}, "E"},
        {"two-way, person goes through its sense 1", 2,
         CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS, "both", "ACESSO LIBERADO", D::Entry, "S"},
        {"inverted two-way, sense 1 is the way in", 3, CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS,
         "both", "ACESSO LIBERADO", D::Entry, "E"},
        {"exit only", 10, CMD::CMD_LIBERA_CATRACA_SENTIDO1, "entry", "SAIDA LIBERADA", {}, "S"},
    };
    iniciar({1, 2, 3, 10});
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ler(c.terminal, "1001");
        ASSERT_TRUE(esperaLiberacao(c.terminal));
        EXPECT_EQ(sim(c.terminal).model().releasedSense(), c.sense);
        EXPECT_EQ(telaAtual(c.terminal), tela("ANA", c.line2));
        EXPECT_EQ(historicoOnline().size(), rows) << "a released turnstile records at the rotation";

        passar(c.terminal, c.way);
        ASSERT_TRUE(esperaFim(c.terminal, ++rows));
        EXPECT_EQ(historicoOnline().last(), linha("1001", c.recorded, "L", 0, c.terminal));
        EXPECT_EQ(comandos[c.terminal],
                  QList<int>({CMD::CMD_MENSAGEM_PADRAO, c.release, CMD::CMD_MENSAGEM_PADRAO}));
        EXPECT_EQ(telas[c.terminal].value(0), tela("ANA", c.line2));
        EXPECT_EQ(telaAtual(c.terminal), telaInicial[c.terminal]) << "back to the standard message";
        EXPECT_EQ(sim(c.terminal).model().malformedBlocks(), 0);
    }
}

// Firmware 6 refuses with the red LED, a long beep, the refused message, the red LED off
// and the standard message; the refusal is recorded at once, state B, with its code.
TEST_F(AccessStack, RefusalsShowTheirReasonAndAreRecorded) {
    // Two entries of João today already (and an exit between): his daily maximum is two.
    for (const char* row : {"'06:00:00', 'E'", "'07:00:00', 'S'", "'07:30:00', 'E'"})
        sql(QStringLiteral("INSERT INTO HISTORICO (DATAHORA, CRACHA, SENTIDO, TERMINAL, ESTADO, "
                           "PEDESTRE, ORIGEM) SELECT CAST('2026-01-05 ' || %1 AS TIMESTAMP), "
                           "'0000000000001010', %2, 1, 'L', 10, 'C' FROM RDB$DATABASE")
                .arg(QString::fromLatin1(row).section(u',', 0, 0),
                     QString::fromLatin1(row).section(u',', 1).trimmed()));
    const struct {
        const char* name;
        const char* badge;
        QDateTime now;  // invalid: the clock as it is (Monday 2026-01-05, office hours)
        int codigo;
        Tela shown;
    } cases[] = {
        {"unknown badge", "5555", {}, 1, {"0000000000005555", Centraliza16("NAO CADASTRADO")}},
        {"blocked", "1004", {}, 37, tela("PEDESTRE", "BLOQUEADO")},
        {"inactive", "1005", {}, 45, tela("PEDESTRE", "INATIVO")},
        {"daily maximum", "1010", {}, 7, tela("QTDE MAX ACESSOS", "EXCEDIDA NO DIA")},
        {"outside schedule", "1002", QDateTime(QDate(2026, 1, 5), QTime(19, 0)), 2,
         tela("ENTRADA NEGADA", "FORA DE HORARIO")},
    };
    iniciar({1});
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.now.isValid()) manual.setNow(c.now);
        comandos.clear();
        telas.clear();
        ler(1, c.badge);
        ASSERT_TRUE(esperaFim(1, ++rows));
        EXPECT_EQ(historicoOnline().last(), linha(c.badge, "E", "B", c.codigo, 1));
        EXPECT_EQ(comandos[1],
                  QList<int>({CMD::CMD_ACIONAR_LED_VERMELHO, CMD::CMD_ACIONAR_BIP_LONGO,
                              CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_DESLIGAR_LED_VERMELHO,
                              CMD::CMD_MENSAGEM_PADRAO}));
        EXPECT_EQ(telas[1].value(0), c.shown);
        EXPECT_EQ(telaAtual(1), telaInicial[1]);
        EXPECT_FALSE(sim(1).model().redLed());
        EXPECT_FALSE(sim(1).model().released());
    }
}

TEST_F(AccessStack, SecondEntryRefusedByAntiPassback) {
    iniciar({1});
    ler(1, "1003");
    ASSERT_TRUE(esperaLiberacao(1));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 1));
    comandos.clear();
    telas.clear();
    ler(1, "1003");
    ASSERT_TRUE(esperaFim(1, 2));
    EXPECT_EQ(historicoOnline(), QList<LinhaHistorico>({linha("1003", "E", "L", 0, 1),
                                                        linha("1003", "E", "B", 3, 1)}));
    EXPECT_EQ(telas[1].value(0), tela("ACESSO NEGADO", "DUPLA ENTRADA"));
    EXPECT_EQ(comandos[1].value(0), CMD::CMD_ACIONAR_LED_VERMELHO);
}

TEST_F(AccessStack, MasterBadgeOpensTheWindowForABlockedBadge) {
    iniciar({1});
    ler(1, "9999");
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(telas[1].value(0), tela("CRACHA MESTRE", "INFORME O CRACHA"));
    EXPECT_EQ(historicoOnline().last(), linha("9999", "E", "B", 40, 1));

    // Inside the window (15 s on the demo site) the blocked badge passes as a master release.
    comandos.clear();
    telas.clear();
    ler(1, "1004");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(telaAtual(1), tela("DIEGO", "ENTRADA LIBERADA"));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 2));
    EXPECT_EQ(historicoOnline().last(), linha("1004", "E", "L", 0, 1, "S"));
    EXPECT_EQ(comandos[1], QList<int>({CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_LIBERA_CATRACA_SENTIDO2,
                                       CMD::CMD_MENSAGEM_PADRAO}));

    // The window is used up: blocked again.
    telas.clear();
    ler(1, "1004");
    ASSERT_TRUE(esperaFim(1, 3));
    EXPECT_EQ(historicoOnline().last(), linha("1004", "E", "B", 37, 1));
}

// The access procedure is gone from the database while the server runs: its call fails,
// the person is refused with "FALHA NO" / "ACESSO" and the refusal is recorded like any
// other. Once the procedure is back the next badge is decided normally.
TEST_F(AccessStack, DatabaseFailureRefusesWithResult99) {
    const QString procedimento = procedimentoDeAcesso();
    ASSERT_FALSE(procedimento.isEmpty());
    iniciar({1});
    sql(QStringLiteral("DROP PROCEDURE SP_LIBERA_ACESSO_PEDESTRE"));
    ler(1, "1001");
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(telas[1].value(0), tela("FALHA NO", "ACESSO"));
    EXPECT_EQ(historicoOnline().last(), linha("1001", "E", "B", 99, 1, ""))
        << "nothing of the failed call is kept, not even the master mark";
    EXPECT_EQ(comandos[1].value(0), CMD::CMD_ACIONAR_LED_VERMELHO);

    sql(procedimento);
    telas.clear();
    ler(1, "1009");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(telaAtual(1), tela("IARA", "ENTRADA LIBERADA"));
}

TEST_F(AccessStack, NobodyPassesRecordsTheGiveUp) {
    iniciar({1});
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    ninguemPassa(1);
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(historicoOnline().last(), linha("1001", "E", "B", 54, 1));
    EXPECT_EQ(telaAtual(1), telaInicial[1]);
    EXPECT_FALSE(sim(1).model().released());
}

}  // namespace
}  // namespace zelvar::test
