// Each state described once: its step, its deadline and what entering it resets, and the
// refusal to start a machine that could send a terminal where no step runs.

#include <gtest/gtest.h>

#include <QStringList>

#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/visit_schedule.h"
#include "machine_harness.h"
#include "support/retry_count.h"

namespace zelvar::test {
namespace {

TEST(StateDescription, TheServersTableGivesAStepToEveryStateItMayEnter) {
    const StepTable tabela = defaultStepTable();
    EXPECT_TRUE(tabela.complete());
    EXPECT_TRUE(tabela.enteredWithoutStep().isEmpty());
}

// A whole-machine table with a hole: communication does not start, the log and the
// refusal name the state, and nothing is left half started.
TEST(StateDescription, StartRefusesAStateThatCanBeEnteredWithoutAStep) {
    StepTable tabela = defaultStepTable();
    tabela.registrar(ESTADO_ENVIAR_BIPS, nullptr);
    ASSERT_EQ(tabela.enteredWithoutStep(), QList<Estado>{ESTADO_ENVIAR_BIPS});
    FakeMachine m({linhaTerminal(3)}, tabela);
    QStringList recusas;
    QObject::connect(m.driver.get(), &MachineDriver::comunicacaoRecusada,
                     [&recusas](const QString& texto) { recusas << texto; });
    m.driver->IniciaComunicacao();
    ASSERT_EQ(recusas.size(), 1);
    EXPECT_TRUE(recusas[0].contains(QStringLiteral("ESTADO_ENVIAR_BIPS")));
    EXPECT_TRUE(m.log.linhas().join('\n').contains(QStringLiteral("ESTADO_ENVIAR_BIPS")));
    EXPECT_FALSE(m.driver->comunicando());
    EXPECT_EQ(m.driver->roster().count(), 0);
    EXPECT_TRUE(m.link.callsFor(3).isEmpty());

    // The numbers the machine never enters need no step; one step short of them is a hole.
    StepTable inteira = defaultStepTable();
    inteira.registrar(ESTADO_IDENTIFICACAO_RRD, nullptr);
    EXPECT_TRUE(inteira.enteredWithoutStep().isEmpty());
}

// A table built from a few steps (as tests build them) is not checked, and its states keep
// the standard deadlines; a deadline described in the table is the one the schedule reads.
TEST(StateDescription, TheScheduleReadsTheDeadlineOfTheDescription) {
    ManualClock relogio;
    ScopedClock escopo{relogio};
    StepTable poucos;
    poucos.registrar(ESTADO_ESPERA, [](StepContext&) {});
    EXPECT_FALSE(poucos.complete());
    EXPECT_EQ(poucos.deadline(ESTADO_ESPERA), StepTable::standard().deadline(ESTADO_ESPERA));
    EXPECT_EQ(poucos.deadline(ESTADO_CONECTAR), nullptr);

    TVexa v;
    changeState(v, ESTADO_ESPERA);
    v.tempoAguardaComando = 100;
    EXPECT_DOUBLE_EQ(nextVisitTick(v, poucos.deadline(ESTADO_ESPERA), true, 101, Now()), 120);
    poucos.describe(ESTADO_ESPERA,
                    {.step = [](StepContext&) {},
                     .deadline = [](const TVexa&, double agora, TDateTime) { return agora + 7; }});
    EXPECT_DOUBLE_EQ(nextVisitTick(v, poucos.deadline(ESTADO_ESPERA), true, 101, Now()), 108);
    // No deadline described, nor a standard one: looked at again after the default revisit.
    EXPECT_DOUBLE_EQ(nextVisitTick(v, nullptr, true, 101, Now()), 101 + kRevisitaPadraoSegundos);
    EXPECT_EQ(nextVisitTick(v, poucos.deadline(ESTADO_ESPERA), false, 101, Now()), kNeverVisit);
}

// Entering the keep-alive resets what its description says, from any state and whoever
// sends it there; entering a state that resets nothing keeps the count.
TEST(StateDescription, EnteringAStateResetsWhatItsDescriptionSays) {
    ManualClock relogio;
    ScopedClock escopo{relogio};
    for (Estado origem : {ESTADO_POLLING, ESTADO_MONITORAR_GIRO_CATRACA, ESTADO_MONITORA_URNA,
                          ESTADO_MONITORAR_EVENTO_SENSOR}) {
        TVexa v;
        changeState(v, origem);
        refusedSoFar(v, 2);
        v.TempoInicialPingOnLine = Now() - kOneSecond * 30;
        relogio.advanceSeconds(1);
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE, .EstadoProximo = origem});
        EXPECT_EQ(v.CountTentativasEnvioComando, 0) << nomeEstado(origem);
        EXPECT_DOUBLE_EQ(v.TempoInicialPingOnLine, Now()) << nomeEstado(origem);
    }
    // The urn's message, entered from a granted access: its own wait starts too.
    TVexa urna;
    changeState(urna, ESTADO_VALIDAR_ACESSO);
    refusedSoFar(urna, 3);
    urna.tempoAguardaComando = 1;
    relogio.advanceSeconds(1);
    changeState(urna, ESTADO_ENVIA_MSG_URNA);
    EXPECT_EQ(urna.CountTentativasEnvioComando, 0);
    EXPECT_DOUBLE_EQ(urna.TempoInicialPingOnLine, Now());
    EXPECT_DOUBLE_EQ(urna.tempoAguardaComando, agoraTick());

    TVexa v;
    changeState(v, ESTADO_ENVIAR_CFG_OFFLINE);
    refusedSoFar(v, 2);
    const double espera = v.tempoAguardaComando;
    changeState(v, ESTADO_RECONECTAR);
    EXPECT_EQ(v.CountTentativasEnvioComando, 2);
    EXPECT_EQ(v.tempoAguardaComando, espera);
}

}  // namespace
}  // namespace zelvar::test
