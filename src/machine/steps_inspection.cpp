// A person drawn for a search is stopped at the turnstile: the terminal shows the
// inspection message, pulses the relays the site marked and gives the long beeps it
// configured; the turnstile stays closed and no passage is recorded.

#include "machine/steps_inspection.h"

#include <algorithm>
#include <utility>

#include "access/inspection_draw.h"
#include "link/vexa_interface.h"
#include "machine/access_environment.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "model/vexa.h"
#include "protocol/message_blocks.h"

namespace zelvar {

namespace {

InspectionSignals sinais(StepContext& ctx) {
    const AccessEnvironment& amb = ctx.access ? *ctx.access : AccessEnvironment::standard();
    return amb.inspectionDraw().sinaisRevista();
}

void PASSO_ESTADO_REVISTA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Enviando Mensagens revista..."));
        // Laid out as a refused message: both lines, no marker.
        const qint16 r = ctx.comunicacao.SendData(v.Numero, CMD::CMD_MENSAGEM_PADRAO,
                                                  MontarMensagemAcessoNegado(v.MensagemPadrao), 0);
        if (concluirEnvio(v, r, ESTADO_REVISTA, ESTADO_ENVIAR_BIPS)) v.TempoInicialMensagem = Now();
    });
}

// Every pass: the relays once, then one long beep at a time (the beep step comes back
// here), at least half a second apart, exactly as many as configured; then the message's
// time. Nothing here waits: a beep not yet due leaves the terminal here until it is.
void PASSO_ESTADO_ENVIAR_BIPS(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Enviando bip revista..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado enviar bip revista %1").arg(v.Numero));
        const InspectionSignals s = sinais(ctx);
        const qint64 agora = clock().tickMs();
        TSolicitacaoAcesso& dados = v.DadosAcesso;
        if (dados.NumBip == 0 && v.IntervaloBip == 0) {
            // The relays are pulsed without waiting for their answers; the first beep
            // follows a pause after each, as if the last beep had been given that long
            // before.
            int reles = 0;
            const std::pair<bool, quint8> pulsos[] = {{s.rele1, CMD::CMD_ACIONAR_RELE1},
                                                      {s.rele2, CMD::CMD_ACIONAR_RELE2}};
            for (const auto& [marcado, comando] : pulsos) {
                if (!marcado) continue;
                ctx.comunicacao.SendData(v.Numero, comando, {}, 0);
                ++reles;
            }
            if (reles > 0)
                v.IntervaloBip =
                    qMax<qint64>(1, agora - kIntervaloBipRevistaMs + reles * kPausaReleRevistaMs);
        }
        if (dados.NumBip < s.bips) {
            if (agora - v.IntervaloBip < kIntervaloBipRevistaMs) return;  // not yet due
            v.IntervaloBip = agora;
            ++dados.NumBip;
            SendAndWait::restartCount(v);
            changeState(v, {.EstadoAtual = ESTADO_ENVIO_BIP_LONG,
                            .EstadoProximo = ESTADO_ENVIAR_BIPS,
                            .EstadoAnterior = ESTADO_ENVIAR_BIPS});
            return;
        }
        changeState(v, {.EstadoAtual = ESTADO_AGUARDA_TEMPO_MENSAGEM,
                        .EstadoProximo = ESTADO_AGUARDA_TEMPO_MENSAGEM,
                        .EstadoAnterior = ESTADO_ENVIAR_BIPS});
    });
}

}  // namespace

namespace {

// When the states of this group need their next visit.

double prazoEnviarBips(const TVexa& v, double agora, TDateTime) {
    // The next inspection beep falls due half a second after the last one (or after the
    // relays); the first pass, and the end, need no wait.
    if (v.IntervaloBip == 0) return agora;
    return std::max(agora, double(v.IntervaloBip + kIntervaloBipRevistaMs) / 1000.0);
}

}  // namespace

void registerInspectionSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_REVISTA, PASSO_ESTADO_REVISTA);
    tabela.describe(ESTADO_ENVIAR_BIPS,
                    {.step = PASSO_ESTADO_ENVIAR_BIPS, .deadline = prazoEnviarBips});
}

}  // namespace zelvar
