// Collector urns and barrier gates. An urn access ends when the card falls into the urn
// (or is cancelled when it does not within its time); a gate's passage is followed by its
// two presence sensors.

#include "machine/steps_urn_gate.h"
#include "common/log_categories.h"

#include <algorithm>

#include "common/event_log.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/idle_requests.h"
#include "machine/keep_alive.h"
#include "machine/pending_access.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/unreadable_read.h"
#include "machine/visit_schedule.h"
#include "model/vexa.h"
#include "model/vexa_utils.h"
#include "protocol/message_blocks.h"

namespace zelvar {

namespace {

// A passage the terminal reports, or the server sees, as not made.
constexpr quint8 kErroPassagemNaoRealizada = 54;
// A gate whose relay time is not configured waits this long for each stage.
constexpr int kSegundosCancelaPadrao = 5;

QString mensagemCancelado() {
    return Centraliza16(QStringLiteral("ACESSO")) + Centraliza16(QStringLiteral("CANCELADO"));
}

// --- Urn message (15) ---

void PASSO_ESTADO_ENVIAR_MSG_URNA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Enviando Mensagens deposite o cartão..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado enviar mensagem urna %1").arg(v.Numero));
        const qint16 r =
            ctx.comunicacao.SendData(v.Numero, CMD::CMD_MENSAGEM_PADRAO, MontarMensagemUrna(), 0);
        if (concluirEnvio(v, r, ESTADO_ENVIA_MSG_URNA, ESTADO_ACIONAR_RELE2))
            v.TempoInicialMensagem = Now();
    });
}

// --- Urn watch (16) ---

// A stand-alone collector urn: the card in is the visitor's exit, recorded now; nothing
// later may record or reuse it.
void gravarSaidaPelaUrna(StepContext& ctx) {
    checarDesabilitarCracha(ctx);
    gravarPassagem(ctx, historicoDoAcessoPendente(ctx.vexa, u'S', u'L', 0));
    ctx.vexa.DadosAcesso.zeraDadosAcesso();
}

// Where the card's ticket waits in the online list; -1 when it has not come.
int posicaoDoCartao(const TVexa& v) {
    for (int i = 0; i < v.ListaDeBilhetesOnLine.count(); ++i)
        if (v.ListaDeBilhetesOnLine.getBilhete(i)->Origem == Origem_URNA) return i;
    return -1;
}

// The card is in: the access goes on as released. On a stand-alone collector urn it is
// final now (a visitor leaving); on a turnstile with urn the rotation watch records it.
void cartaoNaUrna(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    v.DadosAcesso.AcessoUrna = true;
    v.MensagemPadrao = QStringLiteral("Acesso liberado ");
    v.EstadoProximoBloqueio = ESTADO_ENVIO_BIP_CURTO;
    changeState(v, {.EstadoAtual = ESTADO_BLOQUEAR_ENTRADAS,
                    .EstadoProximo = ESTADO_BLOQUEAR_ENTRADAS,
                    .EstadoAnterior = ESTADO_MONITORA_URNA});
    LigaLed(v, ctx.comunicacao, CMD::CMD_ACIONAR_LED_VERDE);
    if (v.AcionamentoIndex != Acionamento_Coletor_Urna) return;
    gravarSaidaPelaUrna(ctx);
}

// Anything but the card, or no card in time: the access does not happen and nothing is
// recorded for it.
void cancelarUrna(TVexa& v) {
    v.MensagemPadrao = mensagemCancelado();
    v.DadosAcesso.zeraDadosAcesso();
    changeState(v, {.EstadoAtual = ESTADO_ENVIAR_MSG_ACESSO_NEGADO,
                    .EstadoProximo = ESTADO_ENVIAR_MSG_ACESSO_NEGADO,
                    .EstadoAnterior = ESTADO_MONITORA_URNA});
}

void monitorarUrna(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (v.ListaDeBilhetesOnLine.count() > 0) {
        // A card that arrived is taken even when the time ran out meanwhile: the display
        // and the history then agree that it was released. It is taken too when a read
        // came before it (the same badge again, another one): the card is in the urn, so
        // the access happened; the reads before it are dropped. Only a read with no card
        // behind it cancels the access.
        const int cartao = posicaoDoCartao(v);
        for (int i = 0; i < cartao; ++i) {
            const TBilhete lido = *v.ListaDeBilhetesOnLine.getBilhete(0);
            v.ListaDeBilhetesOnLine.Remover(0);
            ctx.log.info(
                lcMachine(),
                QStringLiteral("Vexa %1: leitura do crachá %2 durante a liberação descartada.")
                    .arg(v.Numero)
                    .arg(lido.Cartao));
        }
        const TBilhete bilhete = *v.ListaDeBilhetesOnLine.getBilhete(0);
        v.ListaDeBilhetesOnLine.Remover(0);
        if (bilhete.Origem == Origem_URNA)
            cartaoNaUrna(ctx);
        else
            cancelarUrna(v);
        SendAndWait::restartCount(v);
        v.tempoAguardaComando = agoraTick();
        v.TempoInicialPingOnLine = Now();
        return;
    }
    if (intervaloAtingido(v.tempoRecolheCartao, Now(), kSegundosRecolheCartao * kOneSecond)) {
        cancelarUrna(v);
        return;
    }
    if (campoSegundosAtingido(v.TempoInicialPingOnLine, Now(), kSegundosPingUrna)) {
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE,
                        .EstadoProximo = ESTADO_MONITORA_URNA,
                        .EstadoAnterior = ESTADO_MONITORA_URNA});
    }
}

void PASSO_ESTADO_MONITORAR_URNA(StepContext& ctx) {
    diagnosticoStatus(ctx, QStringLiteral(" Estado monitorar urna..."));
    diagnosticoTrace(ctx, QStringLiteral("Estado monitorar urna %1").arg(ctx.vexa.Numero));
    // The urn watch starts over from the connection on a failure.
    executarGuardado(ctx, ESTADO_CONECTAR, [&] { monitorarUrna(ctx); });
}

// --- Sensor watch of a barrier gate (38) ---

// "d/m/yy-h:m", the ticket's own time, numbers without leading zeros.
QString horaDoBilhete(const TBilhete& b) {
    return QStringLiteral("%1/%2/%3-%4:%5")
        .arg(b.Dia)
        .arg(b.Mes)
        .arg(b.Ano)
        .arg(b.Hora)
        .arg(b.Minuto);
}

// The direction a gate's access is recorded with: the one it was decided for.
QChar sentidoCancela(const TVexa& v) {
    return v.DadosAcesso.Sentido == QLatin1String("S") ? u'S' : u'E';
}

// The gate's pending access ends: recorded once, then cleared.
void encerrarPassagem(StepContext& ctx, QChar estado, quint8 codErro) {
    TVexa& v = ctx.vexa;
    gravarPassagem(ctx, historicoDoAcessoPendente(v, sentidoCancela(v), estado, codErro));
    v.DadosAcesso.zeraDadosAcesso();
}

// What one sensor (or end-of-time) ticket does to the gate's passage: the sensor expected
// next moves on; anything out of its turn changes nothing.
enum class EtapaCancela { Nenhuma, Sensor1, Sensor2Abriu, Sensor2Fechou, FimDeTempo };

EtapaCancela avancarCancela(TVexa& v, const TBilhete& b) {
    const bool cancela = v.AcionamentoIndex == Acionamento_Cancela;
    if (b.Origem == Origem_EVENTO_SENSOR1 && v.Sensor1) {
        v.Sensor1 = false;
        v.Sensor2 = true;
        return EtapaCancela::Sensor1;
    }
    if (b.Origem == Origem_EVENTO_SENSOR2 && v.Sensor2 && b.Complemento == Complemento_ENTRADA)
        return EtapaCancela::Sensor2Abriu;
    if (b.Origem == Origem_EVENTO_SENSOR2 && v.Sensor2 && b.Complemento == Complemento_SAIDA) {
        v.Sensor1 = true;
        v.Sensor2 = false;
        return EtapaCancela::Sensor2Fechou;
    }
    if (b.Origem == Origem_FIM_DE_TEMPO_DE_ACIONAMENTO && cancela && passagemCancelaPendente(v)) {
        // The terminal says its time ran out: nobody passed.
        v.Sensor1 = true;
        v.Sensor2 = false;
        return EtapaCancela::FimDeTempo;
    }
    return EtapaCancela::Nenhuma;
}

void progressoSensor(TVexa& v) {
    SendAndWait::restartCount(v);
    v.tempoAguardaComando = agoraTick();
    v.TempoInicialPingOnLine = Now();
    v.Temporizador = Now();
}

// One event of the gate. The sensor tickets are always taken off the list: one left at
// its head would be matched again on every pass.
void eventoCancela(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    const TBilhete b = *v.ListaDeBilhetesOnLine.getBilhete(0);
    ctx.log.info(lcMachine(), QStringLiteral("Evento monitora Sensor %1").arg(v.Numero));
    const bool cancela = v.AcionamentoIndex == Acionamento_Cancela;
    if (b.Origem == Origem_VIA_LEITOR1) {
        if (cancela && passagemCancelaPendente(v)) {
            // One access at a time, as on a turnstile: the pending one keeps its record.
            ctx.log.info(
                lcMachine(),
                QStringLiteral("Vexa %1: leitura do crachá %2 descartada, passagem em curso")
                    .arg(v.Numero)
                    .arg(b.Cartao));
            v.ListaDeBilhetesOnLine.Remover(0);
            return;
        }
        changeState(v, {.EstadoAtual = ESTADO_VALIDAR_ACESSO,
                        .EstadoProximo = ESTADO_VALIDAR_ACESSO,
                        .EstadoAnterior = ESTADO_MONITORAR_EVENTO_SENSOR});
        return;  // the decision takes the ticket
    }
    v.ListaDeBilhetesOnLine.Remover(0);
    switch (avancarCancela(v, b)) {
        case EtapaCancela::Sensor1:
            progressoSensor(v);
            ctx.log.info(lcMachine(), QStringLiteral("Evento sensor 1 ") + horaDoBilhete(b));
            break;
        case EtapaCancela::Sensor2Abriu:
            progressoSensor(v);
            ctx.log.info(lcMachine(),
                         QStringLiteral("Evento sensor 2 - Abriu ") + horaDoBilhete(b));
            break;
        case EtapaCancela::Sensor2Fechou:
            progressoSensor(v);
            ctx.log.info(lcMachine(),
                         QStringLiteral("Evento sensor 2 - Fechou ") + horaDoBilhete(b));
            // Through: the passage is recorded now, and the gate gets its closing pulse
            // (the standard message after it waits until the passage is durable).
            if (cancela && passagemCancelaPendente(v)) encerrarPassagem(ctx, u'L', 0);
            changeState(v, {.EstadoAtual = ESTADO_ACIONAR_RELE1,
                            .EstadoProximo = ESTADO_ACIONAR_RELE1,
                            .EstadoAnterior = ESTADO_MONITORAR_EVENTO_SENSOR});
            break;
        case EtapaCancela::FimDeTempo:
            encerrarPassagem(ctx, u'B', kErroPassagemNaoRealizada);
            break;
        case EtapaCancela::Nenhuma:
            // Anything else, or a sensor out of its turn, is dropped and the watch goes on.
            break;
    }
}

void monitorarSensores(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    const bool cancela = v.AcionamentoIndex == Acionamento_Cancela;
    // A gate idles here as other terminals idle in polling: connected and in service, so
    // the commands of the main application reach it.
    marcarEmOperacao(ctx, QStringLiteral("sensores"));
    // A gate that has seen no sensor yet waits for the first one.
    if (!v.Sensor1 && !v.Sensor2) v.Sensor1 = true;
    if (v.ListaDeBilhetesOnLine.count() > 0) {
        // An event that arrived is taken before the gate's time is looked at: a passage
        // the sensors saw is never recorded as not made.
        eventoCancela(ctx);
        return;
    }
    if (v.unreadableReadRefusal) {
        // After the sensors; and as any read, dropped while a passage is pending.
        if (!passagemCancelaPendente(v)) {
            recusarLeituraIlegivel(v, ESTADO_MONITORAR_EVENTO_SENSOR);
            return;
        }
        v.unreadableReadRefusal = false;
        ctx.log.warning(lcMachine(),
                        QStringLiteral("Vexa %1: leitura ilegível descartada, passagem em curso")
                            .arg(v.Numero));
    }
    if (cancela && passagemCancelaPendente(v) &&
        intervaloAtingido(inicioEtapaCancela(v), Now(), tempoCancela(v))) {
        // The gate's time ran out on a stage of the passage: recorded as not passed, and
        // the gate waits for a new passage from its first sensor.
        ctx.log.info(lcMachine(),
                     QStringLiteral("Vexa %1: tempo da cancela esgotado, crachá %2 não passou")
                         .arg(v.Numero)
                         .arg(v.DadosAcesso.Cracha));
        v.Sensor1 = true;
        v.Sensor2 = false;
        encerrarPassagem(ctx, u'B', kErroPassagemNaoRealizada);
    }
    // What was posted to it waits for a gate with no passage pending.
    if (!passagemCancelaPendente(v) &&
        (iniciarTemplatesPendentes(v, ESTADO_MONITORAR_EVENTO_SENSOR) ||
         atenderPedidoOcioso(v, ESTADO_MONITORAR_EVENTO_SENSOR)))
        return;
    if (pingVencido(v.TempoInicialPingOnLine, Now())) {
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE,
                        .EstadoProximo = ESTADO_MONITORAR_EVENTO_SENSOR,
                        .EstadoAnterior = ESTADO_MONITORAR_EVENTO_SENSOR});
        return;
    }
    if (!cancela && campoSegundosAtingido(v.Temporizador, Now(), kSegundosMensagemSensor)) {
        v.MensagemPadrao = QStringLiteral("     ON-LINE    ");
        v.Temporizador = Now();
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_MSG_PADRAO,
                        .EstadoProximo = ESTADO_ENVIAR_MSG_PADRAO,
                        .EstadoAnterior = ESTADO_MONITORAR_EVENTO_SENSOR});
    }
}

void PASSO_ESTADO_MONITORAR_EVENTO_SENSOR(StepContext& ctx) {
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] { monitorarSensores(ctx); });
    diagnosticoTrace(ctx,
                     QStringLiteral("Estado monitorar eventos sensor %1").arg(ctx.vexa.Numero));
}

}  // namespace

bool passagemCancelaPendente(const TVexa& v) {
    return v.AcionamentoIndex == Acionamento_Cancela && !v.DadosAcesso.Cracha.isEmpty();
}

TDateTime tempoCancela(const TVexa& v) {
    const int segundos = v.Configuracao.TempoAcionamento1;
    return (segundos > 0 ? segundos : kSegundosCancelaPadrao) * kOneSecond;
}

TDateTime inicioEtapaCancela(const TVexa& v) {
    // The released message went out just before the gate was opened; each sensor of the
    // passage since then restarts the wait.
    return std::max(v.TempoInicialMensagem, v.Temporizador);
}

bool gravarUrnaOuCancelaRecebida(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (v.DadosAcesso.Cracha.isEmpty()) return false;
    TListaDeBilhetes& fila = v.ListaDeBilhetesOnLine;
    if (v.AcionamentoIndex == Acionamento_Coletor_Urna) {
        // The urn was open (16, or a keep-alive of its watch) and the card is in.
        const bool urnaAberta =
            v.EstadoAtual == ESTADO_MONITORA_URNA ||
            (v.EstadoProximo == ESTADO_MONITORA_URNA &&
             (v.EstadoAtual == ESTADO_ESPERA || v.EstadoAtual == ESTADO_ENVIAR_PING_ONLINE));
        const int cartao = urnaAberta ? posicaoDoCartao(v) : -1;
        if (cartao < 0) return false;
        for (int i = 0; i <= cartao; ++i) fila.Remover(0);
        gravarSaidaPelaUrna(ctx);
        return true;
    }
    if (!passagemCancelaPendente(v)) return false;
    // The gate's sensors that came, in their order, as its watch would take them.
    if (!v.Sensor1 && !v.Sensor2) v.Sensor1 = true;
    while (fila.count() > 0) {
        const TBilhete b = *fila.getBilhete(0);
        fila.Remover(0);
        switch (avancarCancela(v, b)) {
            case EtapaCancela::Sensor2Fechou:
                encerrarPassagem(ctx, u'L', 0);
                return true;
            case EtapaCancela::FimDeTempo:
                encerrarPassagem(ctx, u'B', kErroPassagemNaoRealizada);
                return true;
            default:
                break;
        }
    }
    return false;
}

namespace {

// When the states of this group need their next visit.

double prazoMonitorarUrna(const TVexa& v, double agora, TDateTime agoraData) {
    // A ticket now; else the ping (seconds field 3) or the card's limit, whichever comes
    // first.
    if (v.ListaDeBilhetesOnLine.count() > 0) return agora;
    const double ping = segundosAteCampo(v.TempoInicialPingOnLine, agoraData, kSegundosPingUrna);
    const double limite =
        segundosAte(v.tempoRecolheCartao, kSegundosRecolheCartao * kOneSecond, agoraData);
    // A millisecond past the limit, so the visit finds it reached.
    return agora + std::min(ping, limite > 0 ? limite + 0.001 : 0.0);
}

double prazoEventoSensor(const TVexa& v, double agora, TDateTime agoraData) {
    if (pedidoOciosoPendente(v) && !passagemCancelaPendente(v)) return agora;
    double quando = prazoVigiaComPing(v, agora, agoraData);
    // A gate's passage gives up when the stage it waits for takes longer than the gate's
    // time; another terminal shows its online text again.
    if (passagemCancelaPendente(v)) {
        const double ate = segundosAte(inicioEtapaCancela(v), tempoCancela(v), agoraData);
        quando = std::min(quando, agora + (ate > 0 ? ate + 0.001 : 0.0));
    } else if (v.AcionamentoIndex != Acionamento_Cancela) {
        quando = std::min(
            quando, agora + segundosAteCampo(v.Temporizador, agoraData, kSegundosMensagemSensor));
    }
    return quando;
}

}  // namespace

void registerUrnGateSteps(StepTable& tabela) {
    // A granted access enters the urn's message: its sends count afresh, the keep-alive and
    // the card's wait start from now.
    tabela.describe(
        ESTADO_ENVIA_MSG_URNA,
        {.step = PASSO_ESTADO_ENVIAR_MSG_URNA,
         .onEntry = {.retryCounter = true, .keepAliveTimer = true, .commandClock = true}});
    tabela.describe(ESTADO_MONITORA_URNA,
                    {.step = PASSO_ESTADO_MONITORAR_URNA, .deadline = prazoMonitorarUrna});
    tabela.describe(ESTADO_MONITORAR_EVENTO_SENSOR,
                    {.step = PASSO_ESTADO_MONITORAR_EVENTO_SENSOR, .deadline = prazoEventoSensor});
}

}  // namespace zelvar
