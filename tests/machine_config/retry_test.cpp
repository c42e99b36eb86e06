// The retry rule shared by every sending step of the configuration, and the time limit of
// the count-driven collection, on one terminal with the fake interface.

#include <gtest/gtest.h>

#include "../machine/recording_database.h"
#include "common/clock.h"
#include "common/event_log.h"
#include "link/fake_vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "machine/step_table.h"
#include "model/vexa.h"
#include "protocol/constantes.h"
#include "ui/headless_ui.h"

namespace zelvar::test {
namespace {

class RetryTest : public ::testing::TestWithParam<Estado> {
  protected:
    void visitar() {
        StepContext ctx{.vexa = vexa, .comunicacao = link, .dm = dm, .ui = ui, .log = log};
        ASSERT_TRUE(tabela.executar(vexa.EstadoAtual, ctx));
    }

    ManualClock manual;
    ScopedClock scoped{manual};
    StepTable tabela = defaultStepTable();
    TVexa vexa;
    FakeVexaInterface link;
    RecordingDatabase dm;
    HeadlessUi ui;
    EventLog log;
};

TEST_P(RetryTest, FourthRefusalInARowReconnectsAndAnAcceptedSendResetsTheCount) {
    const Estado estado = GetParam();
    vexa.Numero = 7;
    changeState(vexa, estado);
    link.setRefuse(true);
    for (int i = 0; i < 3; ++i) visitar();
    EXPECT_EQ(vexa.EstadoAtual, estado) << "three refusals are retried";
    link.setRefuse(false);
    visitar();
    EXPECT_EQ(vexa.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(vexa.EstadoAnterior, estado);
    EXPECT_EQ(vexa.CountTentativasEnvioComando, 0);

    // The same step again (a list's second packet, a resend): three refusals are
    // forgiven once more, the fourth in a row is not.
    changeState(vexa, estado);
    link.setRefuse(true);
    for (int i = 0; i < 3; ++i) visitar();
    EXPECT_EQ(vexa.EstadoAtual, estado);
    visitar();
    EXPECT_EQ(vexa.EstadoAtual, ESTADO_RECONECTAR);
}

INSTANTIATE_TEST_SUITE_P(
    SendingSteps, RetryTest,
    ::testing::Values(ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_ENVIAR_CFG_ONLINE, ESTADO_ENVIAR_MSG_PADRAO,
                      ESTADO_CONFIGURAR_ENTRADAS_ONLINE, ESTADO_ENVIAR_MENSAGEM_OFFLINE,
                      ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE, ESTADO_BLOQUEAR_ENTRADAS,
                      ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA, ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL,
                      ESTADO_ENVIAR_LISTA_HORARIOS, ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF));

using CollectionLimitTest = RetryTest;

TEST_F(CollectionLimitTest, PromisedTicketsThatNeverComeEndTheCollectionAfterTwentySeconds) {
    vexa.Numero = 3;
    vexa.BufferRecebido = QByteArray("\x00\x02", 2);
    changeState(vexa, ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF);
    visitar();
    ASSERT_EQ(vexa.EstadoAtual, ESTADO_COLETA_BILHETES_VEXA_ACESSO);
    ASSERT_EQ(vexa.QuantidadeBilhetesOff, 2);

    // One ticket comes after 15 s: acknowledged, and the wait starts again.
    manual.advanceSeconds(15);
    vexa.BilheteOff = true;
    visitar();
    EXPECT_EQ(vexa.QuantidadeBilhetesOff, 1);
    ASSERT_NE(link.lastCall(), nullptr);
    EXPECT_EQ(link.lastCall()->call, FakeVexaInterface::Call::SendResponse);
    EXPECT_EQ(link.lastCall()->resposta, CnsACK);

    manual.advanceSeconds(19.9);
    visitar();
    EXPECT_EQ(vexa.EstadoAtual, ESTADO_COLETA_BILHETES_VEXA_ACESSO);
    manual.advanceSeconds(0.1);
    visitar();
    EXPECT_EQ(vexa.EstadoAtual, ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE);
    EXPECT_EQ(vexa.EstadoProximo, ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE);
    const QString linhas = log.linhas().join('\n');
    EXPECT_TRUE(linhas.contains(QStringLiteral("1 bilhete(s) anunciado(s)")));
    // The one that did come is counted as collected.
    EXPECT_TRUE(linhas.contains(QStringLiteral("Vexa 3: 1 bilhete(s) off-line coletado(s).")));
}

}  // namespace
}  // namespace zelvar::test
