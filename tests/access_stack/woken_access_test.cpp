// The times inside a passage: every step after a read is reached through an event or a
// deadline the driver set itself, and the terminal ends up polling again.

#include "access_stack.h"

namespace zelvar::test {
namespace {

class WokenAccess : public AccessStack {
  protected:
    void iniciarAcordado(int n) {
        start({n});
        for (auto& t : sims)
            QObject::connect(t.get(), &sim::SimTerminal::commandHandled, t.get(),
                             [this](int numero, quint8 c) {
                                 if (visivel(c)) comandos[numero].append(c);
                             });
        ASSERT_TRUE(
            eventsUntil([&] { return emEstado(n, ESTADO_POLLING) && sim(n).model().online(); }));
        telaInicial[n] = telaAtual(n);
        comandos.clear();
    }
};

TEST_F(WokenAccess, ARefusalEndsPollingOnceTheRedLedIsOff) {
    iniciarAcordado(1);
    ler(1, "1004");
    ASSERT_TRUE(eventsUntil([&] { return sim(1).model().longBeeps() == 1; }));
    ASSERT_TRUE(eventsUntil([&] { return telaAtual(1) == tela("PEDESTRE", "BLOQUEADO"); }));
    // The red LED goes off only a second after the refused message: the driver wakes for it.
    settle();
    EXPECT_TRUE(sim(1).model().redLed());
    advance(1.1);
    ASSERT_TRUE(
        eventsUntil([&] { return emEstado(1, ESTADO_POLLING) && !sim(1).model().redLed(); }));
    EXPECT_EQ(telaAtual(1), telaInicial[1]);
    ASSERT_TRUE(eventsUntil([&] { return historicoOnline().size() == 1; }));
    EXPECT_EQ(historicoOnline().last(), linha("1004", "E", "B", 37, 1));
}

TEST_F(WokenAccess, AReleaseIsWatchedWithKeepAlivesUntilTheRotation) {
    // A release time longer than the watch's keep-alive.
    sql(QStringLiteral("UPDATE TERMINAIS SET TEMPO_ACIONAMENTO = 10 WHERE CODTERMINAL = 1"));
    iniciarAcordado(1);
    int pings = 0;
    QObject::connect(&sim(1), &sim::SimTerminal::commandHandled, &sim(1),
                     [&](int, quint8 c) { pings += c == CMD::CMD_PING_ONLINE ? 1 : 0; });
    ler(1, "1001");
    ASSERT_TRUE(eventsUntil(
        [&] { return sim(1).model().released() && emEstado(1, ESTADO_MONITORAR_GIRO_CATRACA); }));
    // Nobody has turned it for six seconds: the terminal is still kept alive.
    advance(6);
    ASSERT_TRUE(
        eventsUntil([&] { return pings >= 1 && emEstado(1, ESTADO_MONITORAR_GIRO_CATRACA); }));
    passar(1);
    ASSERT_TRUE(
        eventsUntil([&] { return emEstado(1, ESTADO_POLLING) && historicoOnline().size() == 1; }));
    EXPECT_EQ(historicoOnline().last(), linha("1001", "E", "L", 0, 1));
    EXPECT_EQ(telaAtual(1), telaInicial[1]);
}

}  // namespace
}  // namespace zelvar::test
