#include "machine/visit_schedule.h"

#include <algorithm>

#include "machine/idle_requests.h"
#include "machine/keep_alive.h"
#include "machine/offline_list_wait.h"
#include "machine/steps_collection.h"
#include "machine/steps_inspection.h"
#include "machine/steps_pc_reader.h"
#include "machine/steps_signals.h"
#include "machine/steps_urn_gate.h"
#include "machine/timings.h"
#include "model/vexa.h"

namespace zelvar {

namespace {

// Seconds from `agoraData` until `inicio` + `intervalo` (date-time values), never negative.
double segundosAte(TDateTime inicio, TDateTime intervalo, TDateTime agoraData) {
    return std::max(0.0, (inicio + intervalo - agoraData) * 86400.0);
}

// A watcher that pings after five quiet seconds: now when a ticket waits, else when its
// keep-alive falls due (spread over the second like the polling keep-alive).
double vigiaComPing(const TVexa& v, double agora, TDateTime agoraData) {
    if (v.ListaDeBilhetesOnLine.count() > 0 || v.unreadableReadRefusal) return agora;
    double ate = segundosAtePing(v.TempoInicialPingOnLine, agoraData);
    if (ate > 0) ate += faseKeepAlive(v.Numero);
    return agora + ate;
}

}  // namespace

double faseKeepAlive(int numero) {
    return double((numero % 10 + 10) % 10) * 0.08;
}

double nextVisitTick(const TVexa& v, bool temPasso, double agora, TDateTime agoraData) {
    if (v.Parar || !temPasso) return kNeverVisit;
    switch (v.EstadoAtual) {
        case ESTADO_ESPERA:
            return v.tempoAguardaComando + kEsperaRespostaSegundos;
        case ESTADO_RECONECTAR:
            // The probe goes out once more than the pause has passed.
            return v.tempoAguardaComando + kPausaReconexaoSegundos + 0.001;
        case ESTADO_POLLING: {
            if (v.ListaDeBilhetesOnLine.count() > 0 || v.unreadableReadRefusal ||
                v.ValidacaoExterna || pedidoOciosoPendente(v))
                return agora;
            double ate = segundosAtePing(v.TempoInicialPingOnLine, agoraData);
            // Terminals that came up together would all fall due together for ever; each
            // takes its own moment inside the second in which its keep-alive is due.
            if (ate > 0) ate += faseKeepAlive(v.Numero);
            double quando = agora + ate;
            // Counted from the last poll (which stamped tempoAguardaComando), so that looking
            // at the deadlines again does not put the reader's turn off.
            if (v.AutoOn)
                quando = std::min(quando, v.tempoAguardaComando + kLeitorPcIntervaloSegundos);
            return quando;
        }
        case ESTADO_CAPTURA_TATU:
            // The window of the PC reader: its answer is looked for often, counted from the
            // last visit (which stamped tempoAguardaComando), so that looking at the
            // deadlines again does not put the turn off; the window ends on a visit.
            return v.tempoAguardaComando + kJanelaTatuVisitaSegundos;
        case ESTADO_MONITORAR_GIRO_CATRACA:
        case ESTADO_AGUARDAR_RETIRADA_TICKET:
            return vigiaComPing(v, agora, agoraData);
        case ESTADO_ENVIAR_MSG_PADRAO:
            // Waiting for its passage to be durable: the data module's notice wakes it,
            // and its keep-alive when due; nothing in between.
            if (v.PassagemPorConfirmar != 0) {
                double ate = segundosAtePing(v.TempoInicialPingOnLine, agoraData);
                if (ate > 0) ate += faseKeepAlive(v.Numero);
                return agora + ate;
            }
            return agora + kRevisitaPadraoSegundos;
        case ESTADO_MONITORA_URNA: {
            // A ticket now; else the ping (seconds field 3) or the card's limit, whichever
            // comes first.
            if (v.ListaDeBilhetesOnLine.count() > 0) return agora;
            const double ping =
                segundosAteCampo(v.TempoInicialPingOnLine, agoraData, kSegundosPingUrna);
            const double limite =
                segundosAte(v.tempoRecolheCartao, kSegundosRecolheCartao * kOneSecond, agoraData);
            // A millisecond past the limit, so the visit finds it reached.
            return agora + std::min(ping, limite > 0 ? limite + 0.001 : 0.0);
        }
        case ESTADO_MONITORAR_EVENTO_SENSOR: {
            if (pedidoOciosoPendente(v) && !passagemCancelaPendente(v)) return agora;
            double quando = vigiaComPing(v, agora, agoraData);
            // A gate's passage gives up when the stage it waits for takes longer than the
            // gate's time; another terminal shows its online text again.
            if (passagemCancelaPendente(v)) {
                const double ate = segundosAte(inicioEtapaCancela(v), tempoCancela(v), agoraData);
                quando = std::min(quando, agora + (ate > 0 ? ate + 0.001 : 0.0));
            } else if (v.AcionamentoIndex != Acionamento_Cancela)
                quando = std::min(quando, agora + segundosAteCampo(v.Temporizador, agoraData,
                                                                   kSegundosMensagemSensor));
            return quando;
        }
        case ESTADO_DESLIGAR_LED_VERMELHO: {
            // The red LED goes out once the seconds field since the refused message is 1;
            // a refused send after that is retried like any other.
            const double ate =
                segundosAteCampo(v.TempoInicialMensagem, agoraData, kSegundosLedVermelho);
            if (ate > 0) return agora + ate;
            return v.CountTentativasEnvioComando > 0 ? agora + kRevisitaPadraoSegundos : agora;
        }
        case ESTADO_ENVIAR_BIPS:
            // The next inspection beep falls due half a second after the last one (or
            // after the relays); the first pass, and the end, need no wait.
            if (v.IntervaloBip == 0) return agora;
            return std::max(agora, double(v.IntervaloBip + kIntervaloBipRevistaMs) / 1000.0);
        case ESTADO_VALIDAR_ACESSO:
            // A decision waiting for the outside system's answer: its time limit (the answer
            // itself wakes the terminal). Otherwise the ticket is decided at once.
            if (v.EstadoAnterior == ESTADO_VALIDAR_ACESSO) return v.tempoAguardaComando;
            return agora;
        case ESTADO_AGUARDA_TEMPO_MENSAGEM:
            return agora +
                   segundosAte(v.TempoInicialMensagem, v.SegundosMensagemBloqueio, agoraData);
        case ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA:
        case ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL:
            // Waiting for its list, read off the loop: the answer wakes it.
            if (waitingForOfflineList(v)) return kNeverVisit;
            return agora + kRevisitaPadraoSegundos;
        case ESTADO_COLETA_BILHETES_VEXA_ACESSO:
            if (v.BilheteOff || v.QuantidadeBilhetesOff <= 0) return agora;
            return v.tempoAguardaComando + kEsperaBilheteOffSegundos;
        case ESTADO_COLETA_BILHETES_VEXA_NET:
            if (v.BilheteOff) return agora;
            return v.TempoColetaNet + kJanelaColetaNetSegundos;
        default:
            return agora + kRevisitaPadraoSegundos;
    }
}

}  // namespace zelvar
