// A decision sees the passages the server accepted before it: the second entry of a
// person under anti-passback, at another terminal, is refused even while the first one's
// row is still on its way to the database. (At the same terminal the standard message
// waits for that row anyway.) Another person's decision does not wait for it. The same
// holds for a stored ticket just collected from a terminal.

#include "access_stack.h"

namespace zelvar::test {
namespace {

TEST_F(AccessStack, DecisionWaitsForThePassageJustAccepted) {
    // Long enough that only the held commit, never the deadline, can end the wait.
    prazoDecisao = 60;
    // Terminal 2 takes entries only, as terminal 1 does.
    sql(QStringLiteral("UPDATE TERMINAIS SET SENTIDO_OPERACAO = 'E' WHERE CODTERMINAL = 2"));
    iniciar({1, 2, 3});
    ler(1, "1003");
    ASSERT_TRUE(esperaLiberacao(1));

    // The passage that follows waits for the database until the row is let go.
    HeldHistoryRow reserva(bancoDoTeste());
    ASSERT_EQ(reserva.hold(), QString());

    passar(1);
    ASSERT_TRUE(eventsUntil([&] { return dm->passagensPendentes() == 1; }));
    // Somebody else's decision does not wait for Carla's row.
    ler(3, "1001");
    ASSERT_TRUE(esperaLiberacao(3)) << "another person's decision waited for the commit";
    telas.clear();
    ler(2, "1003");
    // The second read waits for the first passage's row, the terminal in its validation.
    ASSERT_TRUE(eventsUntil([&] {
        return emEstado(2, ESTADO_VALIDAR_ACESSO) &&
               vexa(2).EstadoAnterior == ESTADO_VALIDAR_ACESSO;
    })) << log.linhas().join('\n').toStdString();

    ASSERT_TRUE(reserva.release());
    ASSERT_TRUE(esperaFim(2, 2)) << log.linhas().join('\n').toStdString();
    ASSERT_TRUE(ate([&] { return emEstado(1, ESTADO_POLLING); }));
    EXPECT_EQ(historicoOnline(), QList<LinhaHistorico>({linha("1003", "E", "L", 0, 1),
                                                        linha("1003", "E", "B", 3, 2)}));
    EXPECT_EQ(telas[2].value(0), tela("ACESSO NEGADO", "DUPLA ENTRADA"));
    passar(3);
    ASSERT_TRUE(esperaFim(3, 3));
}

// Carla entered at terminal 2 while it was offline; the terminal hands the stored ticket
// over when it is back, and the ticket is journalled and acknowledged while its row cannot
// reach the database yet (the journal's writer waits for a lock the test holds). Her read
// at terminal 1 waits for that row and is refused as a second entry; Ana's read meanwhile
// does not wait.
TEST_F(AccessStack, DecisionWaitsForTheStoredTicketJustCollected) {
    // Long enough that only the held row, never the deadline, can end the wait.
    prazoDecisao = 60;
    iniciar({1, 2, 3});
    QSqlDatabase trava = QSqlDatabase::cloneDatabase(bancoDoTeste(), QStringLiteral("trava-marca"));
    ASSERT_TRUE(trava.open());
    ASSERT_TRUE(trava.transaction());
    {
        QSqlQuery q(trava);
        ASSERT_TRUE(
            q.exec(QStringLiteral("UPDATE OR INSERT INTO BILHETES_COLETADOS (TERMINAL, "
                                  "BILHETE) VALUES (-1, '00') MATCHING (TERMINAL)")))
            << q.lastError().text().toStdString();
    }
    struct Soltar {
        QSqlDatabase& db;
        bool preso = true;
        void agora() {
            if (std::exchange(preso, false)) db.rollback();
        }
        ~Soltar() { agora(); }
    } soltar{trava};

    sim(2).dropConnection();
    sim(2).model().storeOfflineTicket(10, QStringLiteral("1003"),
                                      manual.nowDateTime().addSecs(-600));
    sim(2).comeBack();
    ASSERT_TRUE(ate([&] { return sim(2).model().storedTickets().empty(); }, 10))
        << log.linhas().join('\n').toStdString();
    ASSERT_EQ(dm->bilhetesNoDiario(), 1) << "journalled, not in the database";

    ler(3, "1001");
    ASSERT_TRUE(eventsUntil([&] { return sim(3).model().released(); }))
        << "another person's decision waited for the stored ticket";
    ler(1, "1003");
    ASSERT_TRUE(eventsUntil([&] {
        return emEstado(1, ESTADO_VALIDAR_ACESSO) &&
               vexa(1).EstadoAnterior == ESTADO_VALIDAR_ACESSO;
    })) << log.linhas().join('\n').toStdString();

    soltar.agora();
    ASSERT_TRUE(ate([&] { return emEstado(1, ESTADO_POLLING) && !telas[1].isEmpty(); }))
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(telas[1].value(0), tela("ACESSO NEGADO", "DUPLA ENTRADA"));
    EXPECT_FALSE(sim(1).model().released());
    EXPECT_EQ(historico().size(), 1);
    passar(3, sim::TerminalModel::Direction::Entry);
    ASSERT_TRUE(esperaFim(3, 2));
    EXPECT_EQ(historicoOnline(), QList<LinhaHistorico>({linha("1003", "E", "B", 3, 1),
                                                        linha("1001", "E", "L", 0, 3)}));
}

}  // namespace
}  // namespace zelvar::test
