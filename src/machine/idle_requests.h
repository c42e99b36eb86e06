#pragma once

#include <QString>

#include "protocol/estados.h"

namespace zelvar {

class TVexa;
struct StepContext;

// Requests that outside parts post to a terminal (the list resend of command 28, the
// collection after a fall-back to offline mode, a fingerprint-template job) wait until the
// terminal is idle: polling, or a barrier gate watching its sensors with no passage
// pending. Both idle steps take them here, the same way.

// Whether a request waits for the terminal's idle step.
bool pedidoOciosoPendente(const TVexa& v);

// A template job posted to the terminal (TerminalRequests) becomes its job: the list, the
// current record, the kind (ManTemplates on). True when one was waiting.
bool tomarJobDeTemplates(TVexa& v);

// A posted template job is taken first (above). Templates waiting (ListaTemplates) and no list
// upload running: the template job starts (ESTADO_MANUTENCAO_TEMPLATES). True when it did.
bool iniciarTemplatesPendentes(TVexa& v, Estado origem);

// Takes the first request waiting, in this order: the list resend (back to the offline
// configuration, which sends the list), the collection after a fall-back (the offline
// messages, the collection and the change-over, as at a connection), template maintenance
// (ManTemplates). True when the terminal left `origem` for one.
bool atenderPedidoOcioso(TVexa& v, Estado origem);

// The idle step's turn: the terminal is connected and in service. At the first turn after
// a (re)connection it is shown online (terminal table, window, main application) and the
// event log says so with `onde`.
void marcarEmOperacao(StepContext& ctx, const QString& onde);

}  // namespace zelvar
