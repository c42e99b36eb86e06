#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvar {

class StepTable;
class TVexa;
struct StepContext;

// Carrying a decision out on a turnstile or door: the released message (28), the release
// (7), the rotation watch (9), the refused message (20) and the ticket-taking wait (47).
void registerReleaseSteps(StepTable& tabela);

// The release command for the terminal's pending access: 23 (sense 1), 24 (sense 2) or 25
// (both senses), from a forced direction, the function of actuator 1 and OptDireita.
quint8 comandoLiberacao(const TVexa& v);

// Whether the terminal watches, or is about to watch, the rotation of a released access
// (in 9, or waiting in 21 / pinging in 10 on the way back to 9).
bool aguardaGiro(const TVexa& v);

// Communication stops: a rotation (or urn card, or end of release time) already queued on
// a terminal that watches its rotation is recorded as the watch would record it, without
// sending anything. True when one was.
bool gravarGiroRecebido(StepContext& ctx);

// The direction ("E" or "S") a rotation event reports: complement 0 is an exit on a
// turnstile whose senses are not swapped.
QString sentidoDoGiro(quint8 complemento, bool optDireita);

}  // namespace zelvar
