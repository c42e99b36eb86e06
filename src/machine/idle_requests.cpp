#include "machine/idle_requests.h"

#include <optional>
#include <utility>

#include "common/event_log.h"
#include "data/access_database.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "model/vexa.h"

namespace zelvar {

bool pedidoOciosoPendente(const TVexa& v) {
    return v.requests.any() || v.coletaAposQueda || v.ManTemplates ||
           (!v.ListaTemplates.isEmpty() && !v.IncluindoListaBio);
}

bool tomarJobDeTemplates(TVexa& v) {
    std::optional<TerminalRequests::TemplateJob> job = v.requests.takeTemplateJob();
    if (!job) return false;
    if (job->kind == ESTADO_REQUISICAO_LISTA_DIGITAL) {
        // A read-back starts from the terminal's user list, with nothing of a job before.
        v.ManutencaoTemplate.NumeroPacote = 0;
        v.ManutencaoTemplate.NumeroUltimoPacote = 0;
        v.ManutencaoTemplate.Tentativas = 0;
        v.ManutencaoTemplate.Cartoes.clear();
        v.ListaTemplates.clear();
        v.Templ = {};
        v.IndexListTemplates = 0;
        v.LengthListTemplates = 0;
        v.EstadoManutencao = ESTADO_REQUISICAO_LISTA_DIGITAL;
        v.EstadoAtualMgrBio = ESTADO_REQUISICAO_LISTA_DIGITAL;
        v.ManTemplates = true;
        return true;
    }
    // A job that starts with its list: the first record becomes current.
    v.ListaTemplates = std::move(job->templates);
    v.IndexListTemplates = 0;
    v.LengthListTemplates = int(v.ListaTemplates.size());
    v.Templ = {};
    v.getNextTemplate();
    v.EstadoAtualMgrBio = job->kind;
    v.EstadoManutencao = v.ListaTemplates.isEmpty() && v.Templ.Cartao.isEmpty()
                             ? ESTADO_MANUTENCAO_TEMPLATES
                             : job->kind;
    v.ManTemplates = true;
    v.IncluindoListaBio = false;
    return true;
}

bool iniciarTemplatesPendentes(TVexa& v, Estado origem) {
    tomarJobDeTemplates(v);
    if (v.ListaTemplates.isEmpty() || v.IncluindoListaBio) return false;
    v.IndexListTemplates = 0;
    v.EstadoManutencao = v.EstadoAtualMgrBio;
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
    if (v.ManTemplates) {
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
        ctx.log.Gravalog(QStringLiteral("Vexa %1 em operação (%2).").arg(v.Numero).arg(onde));
    }
    v.VexaConectado = true;
}

}  // namespace zelvar
