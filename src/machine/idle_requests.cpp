#include "machine/idle_requests.h"

#include <utility>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "model/vexa.h"

namespace zelvar {

bool pedidoOciosoPendente(const TVexa& v) {
    return v.offlineListRequest || v.coletaAposQueda || v.ManTemplates ||
           (!v.ListaTemplates.isEmpty() && !v.IncluindoListaBio);
}

bool iniciarTemplatesPendentes(TVexa& v, Estado origem) {
    if (v.ListaTemplates.isEmpty() || v.IncluindoListaBio) return false;
    v.IndexListTemplates = 0;
    v.EstadoManutencao = v.EstadoAtualMgrBio;
    changeState(v, {.EstadoAtual = ESTADO_MANUTENCAO_TEMPLATES, .EstadoAnterior = origem});
    return true;
}

bool atenderPedidoOcioso(TVexa& v, Estado origem) {
    if (v.offlineListRequest) {
        TVexa::OfflineListRequest pedido = *std::exchange(v.offlineListRequest, std::nullopt);
        v.ListCartoes = std::move(pedido.cards);
        v.offlineListPending = std::move(pedido.pending);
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
        ctx.log.info(lcMachine(),
                     QStringLiteral("Vexa %1 em operação (%2).").arg(v.Numero).arg(onde));
    }
    v.VexaConectado = true;
}

}  // namespace zelvar
