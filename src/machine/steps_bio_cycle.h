#pragma once

#include <QByteArray>

namespace zelvar {

class StepTable;

// The fingerprint module answers a request only when asked, and keeps saying "still
// processing" until it is done: ask (59 classic, 60 6xx), read (61, 62), again until a
// final code, then the state the request step left in EstadoProximoBio. Also 63.
void registerBioCycleSteps(StepTable& tabela);

// An answer of the module shorter than what its reader needs is refused with a failure
// (the step's guard reconnects the terminal and logs it) instead of being read past its end.
void exigirTamanhoRespostaBio(const QByteArray& resposta, int minimo);

}  // namespace zelvar
