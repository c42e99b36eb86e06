// Offline ticket collection between the offline messages and the change-over
// configuration. The ticket event imports each ticket and raises BilheteOff; these steps
// acknowledge it, so the terminal sends the next one, and decide when the store is empty.

#include "machine/steps_collection.h"
#include "common/log_categories.h"

#include <stdexcept>

#include "common/event_log.h"
#include "data/general_settings.h"
#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "model/vexa_utils.h"

namespace zelvar {

namespace {

constexpr int kTentativasAck = 3;

// Answers the stored ticket that arrived and is durable (BilheteOff), up to three
// attempts. Returns whether there was one.
bool responderBilheteOff(StepContext& ctx, int tentativas) {
    TVexa& v = ctx.vexa;
    if (!v.BilheteOff) return false;
    ++v.BilhetesOffColetados;
    for (int i = 0; i < tentativas; ++i)
        if (ResponderACk(v.Numero, ctx.comunicacao)) break;
    v.BilheteOff = false;
    return true;
}

// Collection is over: the configuration goes on; the event log tells what was collected.
void irParaMudancaOnOff(StepContext& ctx, Estado estadoProprio) {
    TVexa& v = ctx.vexa;
    // A ticket that arrived last is answered before the terminal is left: unanswered it
    // would come again, and be taken again, at the next collection.
    responderBilheteOff(ctx, kTentativasAck);
    if (v.BilhetesOffColetados > 0)
        ctx.log.info(lcMachine(), QStringLiteral("Vexa %1: %2 bilhete(s) off-line coletado(s).")
                                      .arg(v.Numero)
                                      .arg(v.BilhetesOffColetados));
    v.BilhetesOffColetados = 0;
    changeState(v, {.EstadoAtual = ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE,
                    .EstadoProximo = ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE,
                    .EstadoAnterior = estadoProprio});
}

void PASSO_ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Solicitando quantidade de bilhetes..."));
        // Never ask while a ticket waits for its answer: the terminal would send it again.
        responderBilheteOff(ctx, kTentativasAck);
        concluirEnvio(
            v,
            ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_RECEBER_QUANTIDADE_BILHETES_OFF,
                                        TAM::TCMD_RECEBER_QUANTIDADE_BILHETES_OFF),
            ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF, ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF);
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado solicitar quant bilhetes off %1").arg(v.Numero));
}

void PASSO_ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        v.QuantidadeBilhetesOff = quantidadeBilhetesOff(v.BufferRecebido);
        if (v.QuantidadeBilhetesOff > 0) {
            changeState(v, {.EstadoAtual = ESTADO_COLETA_BILHETES_VEXA_ACESSO,
                            .EstadoProximo = ESTADO_COLETA_BILHETES_VEXA_ACESSO,
                            .EstadoAnterior = ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF});
            // The wait for the first ticket starts now.
            v.tempoAguardaComando = agoraTick();
        } else {
            irParaMudancaOnOff(ctx, ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF);
        }
        // Online events that queued up during collection are stale by now.
        LimparListaBilhetesOnline(v);
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado receber quant bilhetes off %1").arg(v.Numero));
}

void PASSO_ESTADO_COLETA_BILHETES_VEXA_ACESSO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Recebendo Bilhetes Vexa Acesso !"));
        if (responderBilheteOff(ctx, kTentativasAck)) {
            --v.QuantidadeBilhetesOff;
            v.tempoAguardaComando = agoraTick();
        }
        if (v.QuantidadeBilhetesOff <= 0) {
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF,
                            .EstadoProximo = ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF,
                            .EstadoAnterior = ESTADO_COLETA_BILHETES_VEXA_ACESSO});
            return;
        }
        // A terminal that announced more tickets than it sends must not hold the
        // configuration up for ever.
        if (agoraTick() - v.tempoAguardaComando >= kEsperaBilheteOffSegundos) {
            ctx.log.warning(lcMachine(),
                            QStringLiteral("Vexa %1: nenhum bilhete off-line recebido em %2 s; "
                                           "%3 bilhete(s) anunciado(s) não chegaram, coleta "
                                           "encerrada.")
                                .arg(v.Numero)
                                .arg(kEsperaBilheteOffSegundos)
                                .arg(v.QuantidadeBilhetesOff));
            v.QuantidadeBilhetesOff = 0;
            irParaMudancaOnOff(ctx, ESTADO_COLETA_BILHETES_VEXA_ACESSO);
        }
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado coletar bilhetes Vexa Acesso %1").arg(v.Numero));
}

void PASSO_ESTADO_COLETA_BILHETES_VEXA_NET(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Recebendo Bilhetes Vexa Net !"));
        if (agoraTick() - v.TempoColetaNet >= kJanelaColetaNetSegundos) {
            irParaMudancaOnOff(ctx, ESTADO_COLETA_BILHETES_VEXA_NET);
        } else {
            responderBilheteOff(ctx, 1);
        }
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado coletar bilhetes %1").arg(v.Numero));
}

}  // namespace

bool coletaHabilitada(const GeneralSettings* configs) {
    return !configs || configs->verificaColetaMega;
}

int quantidadeBilhetesOff(const QByteArray& resposta) {
    if (resposta.size() < TAM::TCMD_RECEBER_QUANTIDADE_BILHETES_OFF)
        throw std::runtime_error(
            QStringLiteral("resposta de quantidade de bilhetes com %1 byte(s) (esperados %2)")
                .arg(resposta.size())
                .arg(TAM::TCMD_RECEBER_QUANTIDADE_BILHETES_OFF)
                .toStdString());
    // Hundreds, then the rest below a hundred: 1 and 5 are 105.
    return int(quint8(resposta.at(0))) * 100 + int(quint8(resposta.at(1)));
}

namespace {

// When the states of this group need their next visit.

double prazoColetaVexaAcesso(const TVexa& v, double agora, TDateTime) {
    if (v.BilheteOff || v.QuantidadeBilhetesOff <= 0) return agora;
    return v.tempoAguardaComando + kEsperaBilheteOffSegundos;
}

double prazoColetaVexaNet(const TVexa& v, double agora, TDateTime) {
    if (v.BilheteOff) return agora;
    return v.TempoColetaNet + kJanelaColetaNetSegundos;
}

}  // namespace

void registerCollectionSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF,
                     PASSO_ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF);
    tabela.registrar(ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF,
                     PASSO_ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF);
    tabela.describe(
        ESTADO_COLETA_BILHETES_VEXA_ACESSO,
        {.step = PASSO_ESTADO_COLETA_BILHETES_VEXA_ACESSO, .deadline = prazoColetaVexaAcesso});
    tabela.describe(ESTADO_COLETA_BILHETES_VEXA_NET, {.step = PASSO_ESTADO_COLETA_BILHETES_VEXA_NET,
                                                      .deadline = prazoColetaVexaNet});
}

}  // namespace zelvar
