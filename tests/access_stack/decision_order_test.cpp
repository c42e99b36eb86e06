// A decision sees the passages the server accepted before it: the second entry of a
// person under anti-passback, at another terminal, is refused even while the first one's
// row is still on its way to the database. (At the same terminal the standard message
// waits for that row anyway.) Another person's decision does not wait for it.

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

}  // namespace
}  // namespace zelvar::test
