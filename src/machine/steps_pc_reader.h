#pragma once

#include "machine/step_table.h"

namespace zelvar {

// The fingerprint reader on the server's PC, for the terminals paired with it
// (KORVEL_TATU): state 31 takes the finger the reader read, identifies it in the index
// and hands the person to the ordinary access validation as a read of reader 1, or
// refuses with "DIGITAL" / "NAO CADASTRADA".
void registerPcReaderSteps(StepTable& tabela);

// With continuous capture a terminal waits this long in state 31 for a finger before it
// refuses (the capture time-out of the reader).
inline constexpr double kCapturaTatuSegundos = 1.5;

}  // namespace zelvar
