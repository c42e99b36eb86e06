/*
 * Ends an online access: a step builds the record from DadosAcesso, gives it to gravarPassagem,
 * and later asks aguardaPassagemDuravel whether it may go on. PassagemPorConfirmar ties the last
 * two together, holding the awaited mark, or zero when nothing is outstanding.
 */
#include "machine/pending_access.h"

#include <exception>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "model/vexa.h"

namespace zelvar {

HistoricoPassagem historicoDoAcessoPendente(const TVexa& v, QChar sentido, QChar estado,
                                            quint8 codErro) {
    const TSolicitacaoAcesso& d = v.DadosAcesso;
    HistoricoPassagem h;
    h.cracha = d.Cracha;
    h.sentido = sentido;
    h.estado = estado;
    h.horarioPassagem = clock().nowDateTime();
    h.numTerminal = v.Numero;
    h.codErro = codErro;
    h.codPedestre = d.CodPedestre;
    h.codEmpresa = d.CodEmpresa;
    h.localVisita = d.Local_Visita;
    h.tipoPedestre = d.Tipo_Pedestre;
    h.tipoAcesso = QStringLiteral("Acesso");
    h.tabela = d.Tabela;
    h.origem = QStringLiteral("T");
    h.canalLeitor = d.Canal_Leitor;
    h.codVeiculo = d.CodVeiculo;
    h.importando = false;
    h.liberadoMestre = d.LiberadoMestre;
    return h;
}

void checarDesabilitarCracha(StepContext& ctx) {
    const QString& cracha = ctx.vexa.DadosAcesso.Cracha;
    try {
        ctx.dm.ChecaDesabilitarCracha(cracha);
    } catch (const std::exception& e) {
        ctx.log.error(
            lcMachine(),
            withDetail(QStringLiteral("Erro ao verificar desalibitação do crachá: %1.").arg(cracha),
                       QString::fromLocal8Bit(e.what())));
    }
}

void gravarPassagem(StepContext& ctx, const HistoricoPassagem& passagem) {
    // The record goes in before the mark is read; the other way round, the wait could end on an
    // earlier passage.
    ctx.dm.GravaHistoricoTop(passagem);
    // A badge-less passage writes nothing: the mark is then the last one taken, which is
    // as good a thing to wait for.
    ctx.vexa.PassagemPorConfirmar = ctx.dm.marcaUltimaPassagem();
}

bool aguardaPassagemDuravel(StepContext& ctx, Estado proprio) {
    TVexa& v = ctx.vexa;
    if (v.PassagemPorConfirmar == 0) return false;
    if (ctx.dm.passagemDuravel(v.PassagemPorConfirmar)) {
        v.PassagemPorConfirmar = 0;
        return false;
    }
    // With 4 s since the last keep-alive the state stays as it is; at 6 s the ping goes out, and
    // EstadoProximo brings the terminal back to `proprio`.
    if (pingVencido(v.TempoInicialPingOnLine, Now())) {
        changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE,
                        .EstadoProximo = proprio,
                        .EstadoAnterior = proprio});
    }
    // Still true after the change to the ping state, so the calling step must return without
    // sending or changing state itself.
    return true;
}

}  // namespace zelvar
