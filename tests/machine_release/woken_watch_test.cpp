// The driver on its own timers: a terminal in a watcher state is woken by the deadline
// its state names, and by nothing else.

#include <gtest/gtest.h>

#include "machine/driver.h"
#include "machine/machine_harness.h"
#include "machine/visit_schedule.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"
#include "release_bench.h"

namespace zelvar::test {
namespace {

// One connected driver with a single terminal, run on a clock the test moves by hand. Construction
// ends with the terminal idle, so a test can put it straight into the state it wants.
struct WokenTerminal {
    WokenTerminal() {
        ensureApp();
        fonte.linhas = {linhaTerminal(kNumero)};
        driver = std::make_unique<MachineDriver>(link, dm, fonte, ui, log, DriverHooks{},
                                                 defaultStepTable(), true);
        driver->IniciaComunicacao();
        waitFor([this] { return driver->loopAtivo(); }, 1000);
        settle();  // the connection probe goes out and waits for a reply that never comes
        link.clearCalls();
    }
    TVexa& vexa() { return *driver->roster().getVexaPorID(kNumero); }
    // Seconds left until the driver's next planned visit, measured on the manual clock.
    double esperaAteProximaVisita() const {
        return driver->proximoPrazo() - Retornar_SegundosSys();
    }
    // The clock has to move before reschedule(), so that the driver plans against the new time.
    void avancar(double segundos) {
        relogio.advanceSeconds(segundos);
        driver->reschedule();
    }
    // Counts since the constructor's clearCalls(), so the connection probe is left out.
    int envios(quint8 comando) const {
        int n = 0;
        for (const auto& r : link.callsFor(kNumero)) n += r.comando == comando;
        return n;
    }

    static constexpr int kNumero = 5;
    // Members are destroyed in reverse order: the driver goes first, while the clock, link and
    // database it was built with still exist.
    ManualClock relogio;
    ScopedClock escopo{relogio};
    FakeVexaInterface link;
    ReleaseDatabase dm;
    MemoryTerminalSource fonte;
    HeadlessUi ui;
    EventLog log{100};
    std::unique_ptr<MachineDriver> driver;
};

TEST(WokenWatch, TheRotationWatchIsWokenForItsKeepAliveAndComesBack) {
    WokenTerminal t;
    TVexa& v = t.vexa();
    // The keep-alive is timed from this stamp, so it is set before the state is entered.
    v.TempoInicialPingOnLine = Now();
    changeState(v, ESTADO_MONITORAR_GIRO_CATRACA);
    settle();
    EXPECT_EQ(t.envios(CMD::CMD_PING_ONLINE), 0);
    EXPECT_GT(t.esperaAteProximaVisita(), 4.9);
    EXPECT_LE(t.esperaAteProximaVisita(), 5.0 + faseKeepAlive(WokenTerminal::kNumero) + 0.01);

    // Covers the base five seconds plus this terminal's own phase, the latest deadline accepted
    // above.
    t.avancar(5.0 + faseKeepAlive(WokenTerminal::kNumero));
    ASSERT_TRUE(waitFor([&] { return t.envios(CMD::CMD_PING_ONLINE) == 1; }));
    t.link.raiseAck(WokenTerminal::kNumero, CMD::CMD_PING_ONLINE);
    ASSERT_TRUE(waitFor([&] { return v.EstadoAtual == ESTADO_MONITORAR_GIRO_CATRACA; }));

    // A rotation wakes it at once and ends the watch.
    v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
    // The clock stands still here, so the visit comes from the request and not from a deadline.
    requestVisit(v);
    ASSERT_TRUE(waitFor([&] { return t.dm.historicos.size() == 1; }));
}

// A terminal waiting for its passage to be durable is not looked at every half second:
// only its keep-alive, or the data module's notice, wakes it; the notice sends the
// standard message at once.
TEST(WokenWatch, TheStandardMessageAfterAPassageIsWokenByItsDurability) {
    WokenTerminal t;
    TVexa& v = t.vexa();
    t.dm.duraveis = 0;
    v.DadosAcesso.Cracha = QStringLiteral("1001");
    v.TempoInicialPingOnLine = Now();
    changeState(v, ESTADO_MONITORAR_GIRO_CATRACA);
    settle();
    v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
    requestVisit(v);
    ASSERT_TRUE(waitFor([&] { return t.dm.historicos.size() == 1; }));
    settle();
    EXPECT_EQ(v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
    EXPECT_EQ(t.envios(CMD::CMD_MENSAGEM_PADRAO), 0);
    EXPECT_GT(t.esperaAteProximaVisita(), 4.9) << "no half-second revisits while it waits";

    t.dm.tornarDuraveis();
    ASSERT_TRUE(waitFor([&] { return t.envios(CMD::CMD_MENSAGEM_PADRAO) == 1; }));
    EXPECT_EQ(v.PassagemPorConfirmar, 0u);
}

TEST(WokenWatch, TheRedLedIsWokenOnceItsSecondHasPassed) {
    WokenTerminal t;
    TVexa& v = t.vexa();
    v.TempoInicialMensagem = Now();
    changeState(v, ESTADO_DESLIGAR_LED_VERMELHO);
    settle();
    EXPECT_EQ(t.envios(CMD::CMD_DESLIGAR_LED_VERMELHO), 0);
    EXPECT_NEAR(t.esperaAteProximaVisita(), 1.0, 0.01);

    t.avancar(1.0);
    ASSERT_TRUE(waitFor([&] { return t.envios(CMD::CMD_DESLIGAR_LED_VERMELHO) == 1; }));
    // No ack has been raised, so the following state is already chosen when the command goes out.
    EXPECT_EQ(v.EstadoProximo, ESTADO_ENVIAR_MSG_PADRAO);
}

}  // namespace
}  // namespace zelvar::test
