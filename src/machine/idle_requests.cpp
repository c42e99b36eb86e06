#include "machine/idle_requests.h"

#include <optional>
#include <utility>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "model/vexa.h"

namespace zelvar {

bool pedidoOciosoPendente(const TVexa& v) {
    return v.requests.any() || v.coletaAposQueda || v.job.ManTemplates ||
           (!v.job.ListaTemplates.isEmpty() && !v.job.IncluindoListaBio);
}

bool tomarJobDeTemplates(TVexa& v) {
    std::optional<TerminalRequests::TemplateJob> job = v.requests.takeTemplateJob();
    if (!job) return false;
    if (job->kind == ESTADO_REQUISICAO_LISTA_DIGITAL) {
        // A read-back starts from the terminal's user list, with nothing of a job before.
        v.job.ManutencaoTemplate.NumeroPacote = 0;
        v.job.ManutencaoTemplate.NumeroUltimoPacote = 0;
        v.job.ManutencaoTemplate.Tentativas = 0;
        v.job.ManutencaoTemplate.Cartoes.clear();
        v.job.ListaTemplates.clear();
        v.job.Templ = {};
        v.job.IndexListTemplates = 0;
        v.job.LengthListTemplates = 0;
        v.job.EstadoManutencao = ESTADO_REQUISICAO_LISTA_DIGITAL;
        v.job.EstadoAtualMgrBio = ESTADO_REQUISICAO_LISTA_DIGITAL;
        v.job.ManTemplates = true;
        return true;
    }
    // A job that starts with its list: the first record becomes current.
    v.job.ListaTemplates = std::move(job->templates);
    v.job.IndexListTemplates = 0;
    v.job.LengthListTemplates = int(v.job.ListaTemplates.size());
    v.job.Templ = {};
    v.getNextTemplate();
    v.job.EstadoAtualMgrBio = job->kind;
    v.job.EstadoManutencao = v.job.ListaTemplates.isEmpty() && v.job.Templ.Cartao.isEmpty()
                                 ? ESTADO_MANUTENCAO_TEMPLATES
                                 : job->kind;
    v.job.ManTemplates = true;
    v.job.IncluindoListaBio = false;
    return true;
}

bool iniciarTemplatesPendentes(TVexa& v, Estado origem) {
    tomarJobDeTemplates(v);
    if (v.job.ListaTemplates.isEmpty() || v.job.IncluindoListaBio) return false;
    v.job.IndexListTemplates = 0;
    v.job.EstadoManutencao = v.job.EstadoAtualMgrBio;
    changeState(v, {.EstadoAtual = ESTADO_MANUTENCAO_TEMPLATES, .EstadoAnterior = origem});
    return true;
}

bool atenderPedidoOcioso(TVexa& v, Estado origem) {
    tomarJobDeTemplates(v);
    if (std::optional<TerminalRequests::OfflineList> pedido = v.requests.takeOfflineList()) {
        v.ListCartoes = std::move(pedido->cards);
        v.offlineListPending = std::move(pedido->pending);
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_CFG_OFFLINE,
                        .EstadoProximo = ESTADO_ENVIAR_CFG_OFFLINE,
                        .EstadoAnterior = origem});
        return true;
    }
    if (v.coletaAposQueda) {
        // It may have worked offline while the link stayed up: what it stored is collected
        // now, through the offline messages, the collection and the change-over back to
        // online, as at a connection.
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_MENSAGEM_OFFLINE,
                        .EstadoProximo = ESTADO_ENVIAR_MENSAGEM_OFFLINE,
                        .EstadoAnterior = origem});
        return true;
    }
    if (v.job.ManTemplates) {
        changeState(v, {.EstadoAtual = ESTADO_MANUTENCAO_TEMPLATES, .EstadoAnterior = origem});
        return true;
    }
    return false;
}

void marcarEmOperacao(StepContext& ctx, const QString& onde) {
    TVexa& v = ctx.vexa;
    if (!v.VexaConectado) {
        ctx.dm.setOnLine(v.Numero, true);
        // The first turn here after a (re)connection: configuration is complete.
        ctx.log.info(lcMachine(),
                     QStringLiteral("Vexa %1 em operação (%2).").arg(v.Numero).arg(onde));
    }
    v.VexaConectado = true;
}

}  // namespace zelvar
