#include "machine/state_door.h"

#include "common/log_categories.h"
#include "machine/step_support.h"
#include "machine/step_table.h"

namespace zelvar {

namespace {

// What the description of the state just entered says to reset.
void entrar(TVexa& v, const EntryResets& zerar) {
    if (zerar.retryCounter) SendAndWait::restartCount(v);
    if (zerar.keepAliveTimer) v.TempoInicialPingOnLine = Now();
    if (zerar.commandClock) v.tempoAguardaComando = agoraTick();
}

}  // namespace

void StateDoor::change(TVexa& v, const StateChange& m) {
    const Estado antes = v.EstadoAtual;
    if (m.EstadoProximo) v.EstadoProximo.valor_ = *m.EstadoProximo;
    if (m.EstadoAnterior) v.EstadoAnterior.valor_ = *m.EstadoAnterior;
    if (!m.EstadoAtual) return;
    v.EstadoAtual.valor_ = *m.EstadoAtual;
    if (antes != *m.EstadoAtual) {
        qCDebug(lcTrace, "Vexa %d: %s -> %s", v.Numero, nomeEstado(antes),
                nomeEstado(*m.EstadoAtual));
        entrar(v, StepTable::standard().description(*m.EstadoAtual).onEntry);
    }
    if (v.scheduler) v.scheduler->requestVisit(v);
}

void StateDoor::requestVisit(TVexa& v) {
    if (v.scheduler) v.scheduler->requestVisit(v);
}

}  // namespace zelvar
