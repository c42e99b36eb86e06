#pragma once

#include "machine/step_table.h"

namespace zelvar {

// The fingerprint reader on the server's PC, for the terminals paired with it
// (KORVEL_TATU): state 31 is the terminal's window, in which the reader captures. It
// takes the finger the reader read within the window, identifies it in the index and
// hands the person to the ordinary access validation as a read of reader 1, or refuses
// with "DIGITAL" / "NAO CADASTRADA". A window without a finger ends after
// FingerprintLayer::kJanelaSegundos and the terminal polls again while the reader rests.
void registerPcReaderSteps(StepTable& tabela);

// With continuous capture a terminal waits this long in state 31 for a finger before it
// refuses (the capture time-out of the reader).
inline constexpr double kCapturaTatuSegundos = 1.5;
// A finger the reader is reading when the window ends is waited for at most this long
// more (the reader itself drops an identification later than its limit, 5 s).
inline constexpr double kLeituraTatuSegundos = 5.5;
// A terminal in its window is looked at this often for the reader's answer.
inline constexpr double kJanelaTatuVisitaSegundos = 0.05;

}  // namespace zelvar
