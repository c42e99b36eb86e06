#pragma once

namespace zelvar {

class StepTable;

// The inspection path of a person drawn for a search: the message "SELECIONADO PARA" /
// "REVISTA" (84), then the relays and long beeps the site configured (85), then the
// message's time (12) and the standard message. Nothing is released or recorded.
void registerInspectionSteps(StepTable& tabela);

// Between two inspection beeps, and after the relays before the first, at least this
// long (tick milliseconds).
inline constexpr int kIntervaloBipRevistaMs = 500;
inline constexpr int kPausaReleRevistaMs = 100;

}  // namespace zelvar
