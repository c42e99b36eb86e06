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
        changeState(v, {.EstadoAtual = ESTADO_POLLING, .EstadoAnterior = ESTADO_CAPTURA_TATU});
        return;
    }
    // A failure has a way out: back to polling, and the next finger is tried afresh.
    executarGuardado(ctx, ESTADO_POLLING, [&] {
        try {
            FingerprintLayer& leitor = *ctx.leitorPc;
            // Continuous capture does not wait for the reader to report a finger: the
            // terminal waits here, without holding the loop, for at most the capture
            // time-out since its poll asked (the poll stamped tempoAguardaComando).
            if (v.CapturaContinua && !leitor.fingerPresent() &&
                agoraTick() - v.tempoAguardaComando < kCapturaTatuSegundos)
                return;
            v.ValidacaoExterna = false;
            const QString fir = leitor.capture(int(kCapturaTatuSegundos * 1000));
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
            throw std::runtime_error("Captura tatu erro: " + std::string(e.what()));
        }
    });
}

}  // namespace

void registerPcReaderSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_CAPTURA_TATU, PASSO_ESTADO_CAPTURA_TATU);
}

}  // namespace zelvar
