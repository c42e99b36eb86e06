#pragma once

#include "model/vexa.h"
#include "protocol/estados.h"

namespace zelvar {

// The answer to a read whose card bytes could not be decoded (posted by the event intake
// in unreadableReadRefusal): "LEITURA" / "INVALIDA" laid out as a refused message, under
// the red LED and the long beep of any refused read, then back to the standard message
// and the idle state. Nobody is known, so nothing is recorded. `origem` is the idle
// state that took the request (polling, or a barrier gate's sensor watch).
void recusarLeituraIlegivel(TVexa& vexa, Estado origem);

}  // namespace zelvar
