// The driver on its own timers, as the server runs it: terminals are visited when an
// event of theirs arrives or a deadline of theirs falls due, and not otherwise.

#include "config_stack.h"
#include "machine/visit_schedule.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar::test {
namespace {

class WokenDriverTest : public ConfigStack {
  protected:
    void SetUp() override {
        ConfigStack::SetUp();
        autoRun = true;
    }

    // The event loop runs (loopback delivery, the driver's own timers); the manual clock
    // stays where it is.
    bool eventsUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            for (auto& t : sims) t->tick();
            return done();
        });
    }
    // Moves the clock and lets the driver look at its deadlines again.
    void advance(double segundos) {
        manual.advanceSeconds(segundos);
        driver->reschedule();
    }
    int comandos(int numero, quint8 comando) const {
        return int(recebidos.count({numero, comando}));
    }
    void contarComandos() {
        for (auto& t : sims)
            QObject::connect(t.get(), &sim::SimTerminal::commandHandled, t.get(),
                             [this](int n, quint8 c) {
                                 recebidos.append({n, c});
                             });
    }

    QList<QPair<int, quint8>> recebidos;
};

TEST_F(WokenDriverTest, EventsAloneBringTerminalsToPollingThenTheLoopSleepsUntilTheKeepAlive) {
    start({1, 2});
    contarComandos();
    // Terminal 2 holds stored passages: they are collected on the way, each as soon as
    // the terminal sends it, with no pass driven by hand and the clock standing still.
    const QDateTime base(QDate(2026, 1, 4), QTime(7, 0));
    for (int i = 0; i < 30; ++i)
        sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), base.addSecs(60 * i));
    ASSERT_TRUE(
        eventsUntil([&] { return emEstado(1, ESTADO_POLLING) && emEstado(2, ESTADO_POLLING); }));
    EXPECT_EQ(historico().size(), 30);
    EXPECT_TRUE(sim(2).model().storedTickets().empty());

    // Nothing is due: once the polling step has run its first turn (a terminal counts as
    // polling as soon as it enters the state), the loop makes no visit however long the
    // events run.
    settle();
    const quint64 visitas = driver->visitasAgendadas();
    settle();
    EXPECT_EQ(driver->visitasAgendadas(), visitas);
    const double espera = driver->proximoPrazo() - Retornar_SegundosSys();
    EXPECT_GT(espera, 4.0);
    EXPECT_LE(espera, 5.0 + faseKeepAlive(1) + 0.01);

    // The keep-alive deadline wakes both terminals; their replies bring them back.
    advance(6);
    ASSERT_TRUE(eventsUntil([&] {
        return comandos(1, CMD::CMD_PING_ONLINE) == 1 && comandos(2, CMD::CMD_PING_ONLINE) == 1 &&
               emEstado(1, ESTADO_POLLING) && emEstado(2, ESTADO_POLLING);
    }));
    EXPECT_GT(driver->latenciaVisita().count(), 0u);
}

TEST_F(WokenDriverTest, ASilentTerminalIsWokenByItsReplyDeadlineAndReconnected) {
    start({1});
    ASSERT_TRUE(eventsUntil([&] { return emEstado(1, ESTADO_POLLING); }));
    sim(1).setFault(sim::Fault::Silent);

    advance(6);  // keep-alive sent, never answered
    ASSERT_TRUE(eventsUntil([&] { return emEstado(1, ESTADO_ESPERA); }));
    advance(19);
    settle();
    EXPECT_EQ(vexa(1).EstadoAtual, ESTADO_ESPERA);
    advance(1);
    ASSERT_TRUE(eventsUntil([&] { return emEstado(1, ESTADO_RECONECTAR); }));
}

}  // namespace
}  // namespace zelvar::test
