/*
 * Runs the driver over the real stack of the fixture, with simulated terminals connecting through
 * loopback TCP, and follows a terminal through identification, loss, return, stop and restart.
 * Tests alternate between driveUntil, which lets network events arrive between passes, and single
 * passes after moving the manual clock. Results are read where users of the server would see them:
 * the terminal table, the notifications and the log.
 */
#include <stdexcept>

#include "protocol/constantes.h"
#include "stack_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(MachineStackTest, TerminalIsIdentifiedAndTheOtherShownOffline) {
    start();
    sim::SimTerminal& t1 = terminal(1);
    // This state is the end of the road with the registered steps, so reaching it means the probe
    // and the firmware exchange have both succeeded.
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_ENVIAR_CFG_OFFLINE; }));

    const QString descricao = vexa(1)->VersaoVexa.getVersaoDescricao();
    EXPECT_TRUE(vexa(1)->VersaoVexa.VexaAcesso);
    ASSERT_NE(linha(1), nullptr);
    EXPECT_EQ(linha(1)->online, std::optional<bool>(true));
    EXPECT_EQ(linha(1)->versao, descricao);
    EXPECT_TRUE(descricao.startsWith(QStringLiteral("Versao Vexa : ")));
    EXPECT_EQ(notifier.count(kMsgTerminalOnline, 1), 1);

    // No step for the offline configuration yet: the terminal stays there.
    for (int i = 0; i < 50; ++i) driver->runOnePass();
    EXPECT_EQ(vexa(1)->EstadoAtual, ESTADO_ENVIAR_CFG_OFFLINE);
    EXPECT_EQ(notifier.count(kMsgTerminalOnline, 1), 1);

    // Terminal 2 never connects: 20 s of waiting, then a probe more than 15 s later.
    relogio.advanceSeconds(20);
    driver->runOnePass();
    EXPECT_EQ(vexa(2)->EstadoAtual, ESTADO_RECONECTAR);
    // Half a second beyond the 15 s limit, because a probe needs strictly more than that.
    relogio.advanceSeconds(15.5);
    driver->runOnePass();
    ASSERT_NE(linha(2), nullptr);
    // A terminal that was never online may have no mark at all, so an unset value is accepted as
    // offline.
    EXPECT_FALSE(linha(2)->online.value_or(false));
    EXPECT_EQ(notifier.count(kMsgTerminalOnline, 2), 0);
    EXPECT_TRUE(t1.endpoint().isOnline());
}

TEST_F(MachineStackTest, DroppedConnectionIsSeenAndTheTerminalComesBack) {
    start();
    sim::SimTerminal& t1 = terminal(1);
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_ENVIAR_CFG_OFFLINE; }));

    t1.dropConnection();
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_RECONECTAR; }));
    EXPECT_EQ(linha(1)->online, std::optional<bool>(false));
    EXPECT_EQ(notifier.count(kMsgTerminalOffline, 1), 1);
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("Vexa 1: conexão perdida.")));

    t1.comeBack();
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_ENVIAR_CFG_OFFLINE; }));
    EXPECT_EQ(linha(1)->online, std::optional<bool>(true));
    // One notification from the first identification and one from the return.
    EXPECT_EQ(notifier.count(kMsgTerminalOnline, 1), 2);
}

TEST_F(MachineStackTest, StopAndStartRebuildsTheRosterAndASecondStartDoesNothing) {
    start();
    ASSERT_EQ(driver->roster().count(), 2);
    // Kept to compare addresses: a second start that rebuilt the roster would put another object
    // in its place.
    TVexa* antes = vexa(1);
    driver->IniciaComunicacao();  // already running
    // Lets a start that was merely queued run before the checks, so it cannot slip past them.
    QCoreApplication::processEvents();
    EXPECT_EQ(vexa(1), antes);
    EXPECT_EQ(log.linhas().filter(QStringLiteral("Comunicação iniciada.")).size(), 1);
    EXPECT_TRUE(ui.comunicando());

    terminal(1);
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_ENVIAR_CFG_OFFLINE; }));
    driver->PararPooling();
    EXPECT_FALSE(driver->loopAtivo());
    EXPECT_FALSE(ui.comunicando());
    EXPECT_EQ(driver->runOnePass(), 0);
    EXPECT_EQ(linha(1)->online, std::optional<bool>(false));
    EXPECT_EQ(notifier.count(kMsgTerminalOffline, 1), 1);

    // The row is added while the driver is stopped; the next start reads it into the new roster.
    addTerminal(3);
    start();
    ASSERT_EQ(driver->roster().count(), 3);
    EXPECT_NE(vexa(3), nullptr);
    EXPECT_EQ(vexa(1)->EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(vexa(1)->EstadoProximo, ESTADO_CONECTAR);
    // The port was opened anew (an ephemeral one here): the terminal connects to it.
    sims.front()->connectTo(QHostAddress::LocalHost, montagem->link().serverPort());
    ASSERT_TRUE(driveUntil([&] { return vexa(1)->EstadoAtual == ESTADO_ENVIAR_CFG_OFFLINE; }));
    EXPECT_EQ(notifier.count(kMsgTerminalOnline, 1), 2);
}

class FailingStepStackTest : public MachineStackTest {
  protected:
    // SetUp calls this override while building the machine. The later registration replaces the
    // normal firmware request, so the exception comes right after a successful probe.
    StepTable passos() override {
        StepTable t = passosDoCiclo();
        t.registrar(ESTADO_SOLICITAR_VERSAO_FIRMWARE,
                    [](StepContext&) { throw std::runtime_error("falha provocada no passo"); });
        return t;
    }
};

TEST_F(FailingStepStackTest, ExceptionInAStepReconnectsTheTerminalAndIsLogged) {
    start();
    terminal(1);
    ASSERT_TRUE(driveUntil([&] {
        return log.linhas().filter(QStringLiteral("falha provocada no passo")).size() == 1;
    }));
    // The clock stands still, so the terminal cannot leave this state before the check, nor can
    // terminal 2 run out of its wait.
    EXPECT_EQ(vexa(1)->EstadoAtual, ESTADO_RECONECTAR);
    EXPECT_EQ(vexa(2)->EstadoAtual, ESTADO_ESPERA);  // the others go on
}

}  // namespace
}  // namespace zelvar::test
