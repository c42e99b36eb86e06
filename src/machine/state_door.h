#pragma once

#include <optional>

#include "model/vexa.h"
#include "protocol/estados.h"

namespace zelvar {

// The parts of a terminal's state a change sets; what is left empty keeps its value.
struct StateChange {
    std::optional<Estado> EstadoAtual = std::nullopt;
    std::optional<Estado> EstadoProximo = std::nullopt;
    std::optional<Estado> EstadoAnterior = std::nullopt;
};

// The one door through which a terminal's state changes. Every change of EstadoAtual is
// logged as "Vexa N: A -> B" under zelvar.trace and tells the terminal's scheduler that
// the terminal needs a visit.
class StateDoor {
  public:
    static void change(TVexa& vexa, const StateChange& mudanca);
    // Something concerns the terminal (a ticket arrived, a command asks for it) although
    // its state stays: the scheduler visits it soon.
    static void requestVisit(TVexa& vexa);
};

inline void changeState(TVexa& vexa, const StateChange& mudanca) {
    StateDoor::change(vexa, mudanca);
}
// The common case: only the current state moves.
inline void changeState(TVexa& vexa, Estado atual) {
    StateDoor::change(vexa, {.EstadoAtual = atual});
}
inline void requestVisit(TVexa& vexa) {
    StateDoor::requestVisit(vexa);
}

}  // namespace zelvar
