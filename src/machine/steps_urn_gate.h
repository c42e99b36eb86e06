#pragma once

#include "common/clock.h"

namespace zelvar {

class StepTable;
class TVexa;
struct StepContext;

// Collector urns and barrier gates: the urn message (15), the urn watch (16) and the
// sensor watch of a barrier gate (38).
void registerUrnGateSteps(StepTable& tabela);

// A card not in the urn within this long cancels the access.
inline constexpr int kSegundosRecolheCartao = 7;
// The urn watch pings once the seconds field of the time since the last ping reaches this.
inline constexpr int kSegundosPingUrna = 3;
// The sensor watch of a terminal that is not a gate shows its online text again once the
// seconds field since the last time reaches this.
inline constexpr int kSegundosMensagemSensor = 10;

// Communication stops: a card already queued on a stand-alone collector urn whose urn is
// open, or the sensors already queued on a barrier gate with a pending passage, are taken
// as their watch would take them, and the passage they end is recorded, without sending
// anything. True when one was recorded.
bool gravarUrnaOuCancelaRecebida(StepContext& ctx);

// A barrier gate's released access that is still waiting for its passage.
bool passagemCancelaPendente(const TVexa& v);
// How long a gate waits for each stage of a passage (the first sensor, then the second
// opening, then closing) before it records the access as not passed: its relay time.
TDateTime tempoCancela(const TVexa& v);
// When the current stage of the gate's pending passage began.
TDateTime inicioEtapaCancela(const TVexa& v);

}  // namespace zelvar
