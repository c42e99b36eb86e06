#include "machine/steps_pc_reader.h"

#include <stdexcept>

#include "bio/fingerprint_layer.h"
#include "common/clock.h"
#include "common/event_log.h"
#include "common/service_metrics.h"
#include "common/text_helpers.h"
#include "data/access_database.h"
#include "data/general_settings.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/visit_schedule.h"

namespace zelvar {

namespace {

// AcessoNegado: the entries are blocked and a long beep sounds under the message.
void acessoNegado(TVexa& v) {
    v.MensagemPadrao =
        Centraliza16(QStringLiteral("DIGITAL")) + Centraliza16(QStringLiteral("NAO CADASTRADA"));
    v.EstadoProximoBloqueio = ESTADO_ENVIO_BIP_LONG;
    changeState(v,
                {.EstadoAtual = ESTADO_BLOQUEAR_ENTRADAS, .EstadoAnterior = ESTADO_CAPTURA_TATU});
}

// The read of reader 1 the identified person makes, as the terminal would send it.
TBilhete bilheteDaDigital(const QString& cracha, const TVexa& v) {
    // The validation takes the direction from the complement only on a terminal without a
    // fixed direction: there the finger is a way in, as a read of reader 1 is. An exit
    // terminal says exit either way.
    TBilhete b = leituraOnlineAgora(cracha, v.DadosAcesso.SentidoOperacao == QLatin1String("S")
                                                ? Complemento_SAIDA
                                                : Complemento_ENTRADA);
    b.recebidoNs = ServiceMetrics::nowNs();
    return b;
}

void PASSO_ESTADO_CAPTURA_TATU(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (!v.ValidacaoExterna || !ctx.leitorPc) {
        // Nothing asked for a capture (or no reader to ask): the terminal polls again.
        v.ValidacaoExterna = false;
        if (ctx.leitorPc) ctx.leitorPc->closeWindow(v.Numero);
        changeState(v, {.EstadoAtual = ESTADO_POLLING, .EstadoAnterior = ESTADO_CAPTURA_TATU});
        return;
    }
    FingerprintLayer& leitor = *ctx.leitorPc;
    // A failure has a way out: back to polling, and the next finger is tried afresh.
    executarGuardado(ctx, ESTADO_POLLING, [&] {
        try {
            // The window: from the poll that opened it (inicioJanelaTatu), without holding
            // the loop; the reader captures only while it is open. Each visit is stamped,
            // for the next one (nextVisitTick).
            v.tempoAguardaComando = agoraTick();
            if (!leitor.fingerPresent(v.Numero)) {
                const double aberta = agoraTick() - v.inicioJanelaTatu;
                const double janela =
                    v.CapturaContinua ? kCapturaTatuSegundos : FingerprintLayer::kJanelaSegundos;
                // A finger laid within the window is read to its end.
                const bool lendo =
                    leitor.fingerOnReader(v.Numero) && aberta < janela + kLeituraTatuSegundos;
                const bool acabou = aberta >= janela;
                // The reader went away, cools down or pauses; a badge read waits.
                const bool interrompida =
                    !leitor.canCapture() || ctx.cadastrandoDigitalSoftware ||
                    (!v.CapturaContinua && v.ListaDeBilhetesOnLine.count() > 0);
                if (lendo || (!acabou && !interrompida)) {
                    leitor.openWindow(v.Numero);  // opens it on the first visit, renews it after
                    return;
                }
                leitor.closeWindow(v.Numero);
                v.ValidacaoExterna = false;
                // Continuous capture refuses a capture that read nothing (the original's
                // capture time-out); otherwise the terminal polls while the reader rests.
                if (v.CapturaContinua && acabou && !interrompida)
                    acessoNegado(v);
                else
                    changeState(
                        v, {.EstadoAtual = ESTADO_POLLING, .EstadoAnterior = ESTADO_CAPTURA_TATU});
                return;
            }
            v.ValidacaoExterna = false;
            const QString fir = leitor.capture(v.Numero);
            leitor.closeWindow(v.Numero);
            if (fir.isEmpty()) {
                acessoNegado(v);
                return;
            }
            const int nivel = ctx.configs ? ctx.configs->nivelSegurancaDigital
                                          : GeneralSettings::kNivelSegurancaPadrao;
            const std::optional<int> usuario = leitor.identify(fir, nivel);
            if (!usuario) {
                if (ctx.debug) diagnosticoTrace(ctx, QStringLiteral("Search error: sem digital"));
                acessoNegado(v);
                return;
            }
            const std::optional<QString> cracha = ctx.dm.getCrachaPedestre(*usuario);
            if (!cracha)
                throw std::runtime_error(
                    QStringLiteral("crachá da pessoa %1 não lido").arg(*usuario).toStdString());
            v.ListaDeBilhetesOnLine.Adicionar(bilheteDaDigital(*cracha, v));
            changeState(v, {.EstadoAtual = ESTADO_VALIDAR_ACESSO,
                            .EstadoProximo = ESTADO_VALIDAR_ACESSO,
                            .EstadoAnterior = ESTADO_POLLING});
        } catch (const std::exception& e) {
            v.ValidacaoExterna = false;
            leitor.closeWindow(v.Numero);
            throw std::runtime_error("Captura tatu erro: " + std::string(e.what()));
        }
    });
}

}  // namespace

namespace {

// When the states of this group need their next visit.

double prazoCapturaTatu(const TVexa& v, double, TDateTime) {
    // The window of the PC reader: its answer is looked for often, counted from the last
    // visit (which stamped tempoAguardaComando), so that looking at the deadlines again does
    // not put the turn off; the window ends on a visit.
    return v.tempoAguardaComando + kJanelaTatuVisitaSegundos;
}

}  // namespace

void registerPcReaderSteps(StepTable& tabela) {
    tabela.describe(ESTADO_CAPTURA_TATU,
                    {.step = PASSO_ESTADO_CAPTURA_TATU, .deadline = prazoCapturaTatu});
}

}  // namespace zelvar
