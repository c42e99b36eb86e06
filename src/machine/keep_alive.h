#pragma once

#include "common/clock.h"

namespace zelvar {

// The keep-alive is due when the seconds field (0..59) of the time elapsed since the last
// one is 5 or more: 6 s is due, 1 min 2 s is not (until 1 min 5 s). A negative elapsed
// time (the wall clock was set back) counts as due, so the keep-alive never stalls.
bool pingVencido(TDateTime ultimoPing, TDateTime agora);

// Seconds from `agora` until the keep-alive falls due (0 when it is due now).
double segundosAtePing(TDateTime ultimoPing, TDateTime agora);

// The same seconds-field rule for any wait: whether the seconds field (0..59) of the time
// elapsed since `inicio` is `segundos` or more (a negative elapsed time counts as reached),
// and the seconds from `agora` until it is.
bool campoSegundosAtingido(TDateTime inicio, TDateTime agora, int segundos);
double segundosAteCampo(TDateTime inicio, TDateTime agora, int segundos);

// Whether at least `intervalo` (a fraction of a day) has passed from `inicio` to `agora`,
// compared in whole milliseconds so day-count rounding cannot hide the limit.
bool intervaloAtingido(TDateTime inicio, TDateTime agora, TDateTime intervalo);

}  // namespace zelvar
