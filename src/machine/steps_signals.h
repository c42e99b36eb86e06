#pragma once

namespace zelvar {

class StepTable;

// The signals around a decision on turnstiles and doors: beeps (32, 8 and 37), the red
// and green LEDs (48, 49, 50), relay pulses (35, 36) and relay holds and releases (39 to
// 42). Most send one command without data and name the step that follows.
void registerSignalSteps(StepTable& tabela);

// The red LED goes out once the seconds field of the time since the refused message
// reaches this (the message stays lit at least a second).
inline constexpr int kSegundosLedVermelho = 1;

}  // namespace zelvar
