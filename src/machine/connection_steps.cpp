// Steps that keep a terminal connected and idle-but-alive: the connection probe, the
// reconnection probe, the reply wait, polling, the keep-alive and the temporary message.

#include <algorithm>

#include "bio/fingerprint_layer.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/idle_requests.h"
#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/timings.h"
#include "machine/unreadable_read.h"
#include "machine/visit_schedule.h"
#include "model/ticket_decoder.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// Fingerprint-template upload request of a terminal whose finger sensor fired.
constexpr quint8 kCmdReceberTemplate = 223;
constexpr int kTamanhoTemplateRecebido = 404;
constexpr quint8 kOrigemTemplate = 18;

// Zero means the link refused the command; the steps below treat any other value as accepted.
qint16 enviarSonda(StepContext& ctx) {
    return ctx.comunicacao.ReceiveData(ctx.vexa.Numero, CMD::CMD_RECEBER_HORARIOS_SEGUNDOS,
                                       TAM::TCMD_RECEBER_HORARIOS_SEGUNDOS);
}

void PASSO_ESTADO_CONECTAR(StepContext& ctx) {
    // A stop request leaves the state as it is and sends nothing.
    if (ctx.parar) return;
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_CONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Conectar..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado conectar%1").arg(v.Numero));
        ctx.dm.setOnLine(v.Numero, false);
        if (enviarSonda(ctx) != 0) {
            aguardarResposta(v, ESTADO_CONECTAR, ESTADO_SOLICITAR_VERSAO_FIRMWARE);
            // Restarts the ping interval, so polling does not find a ping due right after
            // connecting.
            v.TempoInicialPingOnLine = Now();
            return;
        }
        envioRecusado(v, true);
        // PASSO_ESTADO_RECONECTAR measures its pause from this mark, so the pause starts at the
        // refusal.
        v.tempoAguardaComando = agoraTick();
    });
}

void PASSO_ESTADO_RECONECTAR(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        // Returns without changing state, so the step keeps being a cheap check until more than
        // kPausaReconexaoSegundos has passed.
        if (agoraTick() - v.tempoAguardaComando <= kPausaReconexaoSegundos) return;
        diagnosticoStatus(ctx, QStringLiteral(" Reconectar..."));
        diagnosticoTrace(ctx, QStringLiteral("PASSO RECONECTAR VEXA %1").arg(v.Numero));
        ctx.dm.setOnLine(v.Numero, false);
        // Set before the probe so that a refused one also starts a new pause; otherwise every
        // visit would probe again.
        v.tempoAguardaComando = agoraTick();
        if (enviarSonda(ctx) == 0) return;  // the next probe goes out after another pause
        aguardarResposta(v, ESTADO_RECONECTAR, ESTADO_SOLICITAR_VERSAO_FIRMWARE);
        // The terminal is marked online once the probe is accepted for sending, before any answer
        // has come.
        ctx.dm.setOnLine(v.Numero, true);
    });
}

// The caller removes the ticket first. If the request is refused, no wait begins and the state is
// untouched, so polling carries on with the next ticket.
void ReceberTemplate(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (ctx.comunicacao.ReceiveData(v.Numero, kCmdReceberTemplate, kTamanhoTemplateRecebido) == 0)
        return;  // the ticket is already out of the queue
    aguardarResposta(v, ESTADO_POLLING, ESTADO_DIGITAL_RRD);
    v.TempoInicialPingOnLine = Now();
}

void PASSO_ESTADO_POLLING(StepContext& ctx) {
    if (ctx.parar) return;
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_CONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Polling..."));
        marcarEmOperacao(ctx, QStringLiteral("polling"));
        v.Temporizador = Now();
        v.tempoAguardaComando = agoraTick();

        // A terminal paired with the PC reader waits for a finger (state 31) whenever the
        // reader may capture (it is there, not cooling down, and has rested since the last
        // window) and no read of its own waits; otherwise it simply polls.
        if (v.AutoOn && !ctx.cadastrandoDigitalSoftware && ctx.leitorPc &&
            v.ListaDeBilhetesOnLine.count() == 0 && !v.unreadableReadRefusal &&
            ctx.leitorPc->canCapture()) {
            v.ValidacaoExterna = true;
            v.inicioJanelaTatu = agoraTick();
        }

        // The rules below, in the same visit, may still move it elsewhere.
        iniciarTemplatesPendentes(v, ESTADO_POLLING);

        if (v.ValidacaoExterna) {
            changeState(v, {.EstadoAtual = ESTADO_CAPTURA_TATU, .EstadoAnterior = ESTADO_POLLING});
            return;
        }
        if (v.unreadableReadRefusal) {
            // The person who read it is still at the terminal: answered before the reads
            // queued behind it.
            recusarLeituraIlegivel(v, ESTADO_POLLING);
            return;
        }
        if (v.ListaDeBilhetesOnLine.count() == 0) {
            if (!atenderPedidoOcioso(v, ESTADO_POLLING) &&
                pingVencido(v.TempoInicialPingOnLine, Now())) {
                changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE,
                                .EstadoProximo = ESTADO_POLLING,
                                .EstadoAnterior = ESTADO_POLLING});
            }
            return;
        }
        const TBilhete primeiro = *v.ListaDeBilhetesOnLine.getBilhete(0);
        if (primeiro.Origem == kOrigemTemplate &&
            primeiro.Complemento == Complemento_SENSOR_PRESENCA_DEDO) {
            v.ListaDeBilhetesOnLine.Remover(0);
            ReceberTemplate(ctx);
        } else if (BilheteDeEvento(primeiro)) {
            // A rotation, a card into the urn or a sensor that arrives after its watch
            // ended (late, or after a cancelled access) is no one's read: deciding it
            // would release a turnstile nobody asked for.
            v.ListaDeBilhetesOnLine.Remover(0);
            ctx.log.warning(lcMachine(),
                            QStringLiteral("Vexa %1: evento de origem %2 (crachá %3) fora do "
                                           "passo que o aguarda; descartado.")
                                .arg(v.Numero)
                                .arg(primeiro.Origem)
                                .arg(primeiro.Cartao));
            if (v.ListaDeBilhetesOnLine.count() > 0) requestVisit(v);
        } else if (BilheteInvalido(primeiro)) {
            SendAndWait::restartCount(v);
            v.ListaDeBilhetesOnLine.Remover(0);
            changeState(
                v, {.EstadoAtual = ESTADO_ENVIAR_MSG_PADRAO, .EstadoAnterior = ESTADO_POLLING});
        } else {
            changeState(v, {.EstadoAtual = ESTADO_VALIDAR_ACESSO,
                            .EstadoProximo = ESTADO_VALIDAR_ACESSO,
                            .EstadoAnterior = ESTADO_POLLING});
        }
    });
}

void PASSO_ESTADO_ENVIAR_PING_ONLINE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" PING ONLINE..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado ping online %1").arg(v.Numero));
        if (ctx.comunicacao.SendData(v.Numero, CMD::CMD_PING_ONLINE, {}, 0) != 0) {
            // The reply goes back to the state that sent the terminal here.
            SendAndWait::awaitReply(v, ESTADO_ENVIAR_PING_ONLINE, v.EstadoProximo);
        } else {
            LimparAppMemoria();
            envioRecusado(v);
        }
        v.TempoInicialPingOnLine = Now();
    });
}

void PASSO_ESTADO_AGUARDA_TEMPO_MENSAGEM(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    try {
        // Until the message has been shown for its time, the step returns with everything
        // unchanged.
        if (!intervaloAtingido(v.TempoInicialMensagem, Now(), v.SegundosMensagemBloqueio)) return;
        v.MensagemPadrao = v.MensagemPadraoOn();
        changeState(v, ESTADO_ENVIAR_MSG_PADRAO);
        // Back to two seconds once used, so a longer time set for one message does not carry over
        // to the next.
        v.SegundosMensagemBloqueio = 2 * kOneSecond;
    } catch (...) {
        // Any exception sends the terminal back to connecting. Clearing VexaConectado also makes
        // the next polling turn mark it online and log it again.
        changeState(v, ESTADO_CONECTAR);
        v.VexaConectado = false;
        ctx.dm.setOnLine(v.Numero, false);
    }
}

// The deadlines of the connection's states.

double prazoReconectar(const TVexa& v, double, TDateTime) {
    // The probe goes out once more than the pause has passed.
    return v.tempoAguardaComando + kPausaReconexaoSegundos + 0.001;
}

double prazoPolling(const TVexa& v, double agora, TDateTime agoraData) {
    if (v.ListaDeBilhetesOnLine.count() > 0 || v.unreadableReadRefusal || v.ValidacaoExterna ||
        pedidoOciosoPendente(v))
        return agora;
    double quando = prazoKeepAlive(v, agora, agoraData);
    // Counted from the last poll (which stamped tempoAguardaComando), so that looking at the
    // deadlines again does not put the reader's turn off.
    if (v.AutoOn) quando = std::min(quando, v.tempoAguardaComando + kLeitorPcIntervaloSegundos);
    return quando;
}

double prazoTempoMensagem(const TVexa& v, double agora, TDateTime agoraData) {
    return agora + segundosAte(v.TempoInicialMensagem, v.SegundosMensagemBloqueio, agoraData);
}

}  // namespace

void registerConnectionSteps(StepTable& tabela) {
    tabela.describe(ESTADO_CONECTAR, {.step = PASSO_ESTADO_CONECTAR});
    tabela.describe(ESTADO_RECONECTAR,
                    {.step = PASSO_ESTADO_RECONECTAR, .deadline = prazoReconectar});
    // The wait of every send is the send-and-wait helper's own.
    tabela.describe(ESTADO_ESPERA,
                    {.step = PASSO_ESTADO_ESPERA, .deadline = SendAndWait::replyDeadline});
    tabela.describe(ESTADO_POLLING, {.step = PASSO_ESTADO_POLLING, .deadline = prazoPolling});
    // Whoever sends the keep-alive starts its wait again, and the ping's own sends are
    // counted afresh.
    tabela.describe(ESTADO_ENVIAR_PING_ONLINE,
                    {.step = PASSO_ESTADO_ENVIAR_PING_ONLINE,
                     .onEntry = {.retryCounter = true, .keepAliveTimer = true}});
    tabela.describe(ESTADO_AGUARDA_TEMPO_MENSAGEM,
                    {.step = PASSO_ESTADO_AGUARDA_TEMPO_MENSAGEM, .deadline = prazoTempoMensagem});
}

}  // namespace zelvar
