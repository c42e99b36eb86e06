// The configuration sequence: each step builds one block, sends it and waits in
// ESTADO_ESPERA for the terminal's acknowledgement before the next step runs.

#include "machine/steps_configuration.h"

#include "common/event_log.h"
#include "link/vexa_interface.h"
#include "machine/pending_access.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/steps_collection.h"
#include "machine/visit_schedule.h"
#include "model/montar_configuracao.h"
#include "model/vexa_utils.h"
#include "protocol/message_blocks.h"

namespace zelvar {

namespace {

// Sends `bloco` with `comando`; accepted, the terminal waits for the acknowledgement and
// then goes to `proximo`. Returns whether the terminal accepted it.
bool enviarBloco(StepContext& ctx, quint8 comando, const QByteArray& bloco, Estado estadoProprio,
                 Estado proximo) {
    return concluirEnvio(ctx.vexa, ctx.comunicacao.SendData(ctx.vexa.Numero, comando, bloco, 0),
                         estadoProprio, proximo);
}

// Steps after which the terminal is idle on its standard screen restart the online ping.
void enviarBlocoReiniciandoPing(StepContext& ctx, quint8 comando, const QByteArray& bloco,
                                Estado estadoProprio, Estado proximo) {
    if (enviarBloco(ctx, comando, bloco, estadoProprio, proximo))
        ctx.vexa.TempoInicialPingOnLine = Now();
}

// Runs a step's body with its status text and its trace text; the trace is written after
// the body, whatever became of it.
template <typename Body>
void passo(StepContext& ctx, const QString& status, const QString& trace, Body&& body) {
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, status);
        body();
    });
    diagnosticoTrace(ctx, trace + QString::number(ctx.vexa.Numero));
}

QByteArray blocoConfiguracao(StepContext& ctx, quint8 modo) {
    TVexa& v = ctx.vexa;
    // A bad setting sends the terminal to reconnection; the block is still sent, and an
    // accepted send takes the terminal on as usual.
    QString masterInvalido;
    if (!MontarConfiguracaoVexa(modo, v, &masterInvalido)) changeState(v, ESTADO_RECONECTAR);
    // A master card that cannot be encoded is left out: the terminal works without one,
    // and the operator is told once which terminal and which card.
    if (!masterInvalido.isEmpty() && !v.masterInvalidoAvisado) {
        v.masterInvalidoAvisado = true;
        ctx.log.Gravalog(QStringLiteral("Vexa %1: cartão mestre '%2' inválido (só pode ter "
                                        "dígitos); terminal configurado sem cartão mestre.")
                             .arg(v.Numero)
                             .arg(masterInvalido),
                         {.categoria = "zelvar.machine", .nivel = QtWarningMsg});
    }
    return v.Configuracao.buffer100();
}

void PASSO_ESTADO_ENVIAR_CFG_OFFLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(
        ctx, QStringLiteral(" Enviar configuração off-line..."),
        QStringLiteral("Estado enviar conf off-line "), [&] {
            const QByteArray bloco = blocoConfiguracao(ctx, MODO_OFF_LINE);
            Estado proximo = ESTADO_ENVIAR_DATA_HORA;
            if (v.ListaOFF)
                proximo = v.VersaoVexa.VexaAcesso ? ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA
                                                  : ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL;
            // A list download cut short by a reconnection starts again from its first
            // packet.
            if (enviarBloco(ctx, CMD::CMD_CONFIGURACAO, bloco, ESTADO_ENVIAR_CFG_OFFLINE, proximo))
                v.Pacote = 0;
        });
}

void PASSO_ESTADO_ENVIAR_CFG_ONLINE(StepContext& ctx) {
    passo(ctx, QStringLiteral(" Enviar configurações online..."),
          QStringLiteral("Estado enviar conf on-line "), [&] {
              const QByteArray bloco = blocoConfiguracao(ctx, MODO_ON_LINE);
              enviarBloco(ctx, CMD::CMD_CONFIGURACAO, bloco, ESTADO_ENVIAR_CFG_ONLINE,
                          ESTADO_ENVIAR_MSG_PADRAO);
          });
}

void PASSO_ESTADO_ENVIAR_MSG_PADRAO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviar mensagem padrão..."),
          QStringLiteral("Estado enviar mensagem padrão "), [&] {
              // After a passage the standard message says it is over: not before the
              // passage is durable (the data module wakes the terminal when it is).
              if (aguardaPassagemDuravel(ctx, ESTADO_ENVIAR_MSG_PADRAO)) return;
              enviarBlocoReiniciandoPing(
                  ctx, CMD::CMD_MENSAGEM_PADRAO, MontarMensagemPadrao(v.MensagemPadraoOn()),
                  ESTADO_ENVIAR_MSG_PADRAO, ESTADO_CONFIGURAR_ENTRADAS_ONLINE);
          });
}

void PASSO_ESTADO_CONFIGURAR_ENTRADAS_ONLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviando Configurações da entradas on-line..."),
          QStringLiteral("Estado configurar entradas online "), [&] {
              const Estado proximo = v.AcionamentoIndex == Acionamento_Cancela
                                         ? ESTADO_MONITORAR_EVENTO_SENSOR
                                         : ESTADO_POLLING;
              const QByteArray bloco =
                  MontarFormasEntradaOnline(v.QtdDigitos, quint8(ConfigurarEntradaOnline(v)));
              enviarBlocoReiniciandoPing(ctx, CMD::CMD_FORMAS_ENTRADA, bloco,
                                         ESTADO_CONFIGURAR_ENTRADAS_ONLINE, proximo);
          });
}

void PASSO_ESTADO_BLOQUEAR_ENTRADAS_ONLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviando Configurações da entradas on-line..."),
          QStringLiteral("Estado bloquear entradas online "), [&] {
              enviarBlocoReiniciandoPing(ctx, CMD::CMD_FORMAS_ENTRADA, MontarBloqueioEntradas(),
                                         ESTADO_BLOQUEAR_ENTRADAS, v.EstadoProximoBloqueio);
          });
}

void PASSO_ESTADO_ENVIAR_MSG_OFFLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviando Mensagens Off-Line..."),
          QStringLiteral("Estado enviar mensagem off-line "), [&] {
              Estado proximo = ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF;
              if (!v.VersaoVexa.VexaAcesso) proximo = ESTADO_COLETA_BILHETES_VEXA_NET;
              if (!enviarBloco(ctx, CMD::CMD_MENSAGENS_PADRAO_ONOFF, MontarMensagensOffline(),
                               ESTADO_ENVIAR_MENSAGEM_OFFLINE, proximo))
                  return;
              if (!v.VersaoVexa.VexaAcesso) v.TempoColetaNet = agoraTick();
              // The collection that follows takes whatever a time offline left stored.
              v.coletaAposQueda = false;
              if (!coletaHabilitada(ctx.configs)) {
                  // Collection switched off for the site: straight on to the change-over.
                  changeState(v, {.EstadoAtual = ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE,
                                  .EstadoProximo = ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE});
              }
          });
}

void PASSO_ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviando Configurações de mudança on-line / off-line..."),
          QStringLiteral("Estado enviar conf mudança on off line "), [&] {
              const quint8 formasOffline = quint8(ConfigurarEntradas(v));
              const QByteArray bloco =
                  MontarConfigMudancaOnOff(formasOffline, v.Configuracao.QuantidadeDeDigitosCartao,
                                           v.MensagemPadraoOn(), v.MensagemPadraoOff());
              enviarBloco(ctx, CMD::CMD_CONFIGURACAO_MUDANCA_ON_OFF, bloco,
                          ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE, ESTADO_ENVIAR_CFG_ONLINE);
          });
}

}  // namespace

namespace {

// When the states of this group need their next visit.

double prazoMsgPadrao(const TVexa& v, double agora, TDateTime agoraData) {
    // Waiting for its passage to be durable: the data module's notice wakes it, and its
    // keep-alive when due; nothing in between.
    if (v.PassagemPorConfirmar != 0) return prazoKeepAlive(v, agora, agoraData);
    return agora + kRevisitaPadraoSegundos;
}

}  // namespace

void registerConfigurationSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_ENVIAR_CFG_OFFLINE, PASSO_ESTADO_ENVIAR_CFG_OFFLINE);
    tabela.registrar(ESTADO_ENVIAR_CFG_ONLINE, PASSO_ESTADO_ENVIAR_CFG_ONLINE);
    tabela.describe(ESTADO_ENVIAR_MSG_PADRAO,
                    {.step = PASSO_ESTADO_ENVIAR_MSG_PADRAO, .deadline = prazoMsgPadrao});
    tabela.registrar(ESTADO_CONFIGURAR_ENTRADAS_ONLINE, PASSO_ESTADO_CONFIGURAR_ENTRADAS_ONLINE);
    tabela.registrar(ESTADO_BLOQUEAR_ENTRADAS, PASSO_ESTADO_BLOQUEAR_ENTRADAS_ONLINE);
    tabela.registrar(ESTADO_ENVIAR_MENSAGEM_OFFLINE, PASSO_ESTADO_ENVIAR_MSG_OFFLINE);
    tabela.registrar(ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE,
                     PASSO_ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE);
}

}  // namespace zelvar
