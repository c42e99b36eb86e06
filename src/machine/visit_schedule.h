#pragma once

#include <limits>

#include "common/clock.h"
#include "machine/step_table.h"

namespace zelvar {

class TVexa;

// When a terminal needs its next visit. The driver asks after every visit in which the
// terminal's state did not move: a state that waits for time gives the moment its wait
// ends (the deadline of its description, machine/step_table.h); a state that waits for an
// event gives never (the event asks for the visit).

inline constexpr double kNeverVisit = std::numeric_limits<double>::infinity();
// A PC fingerprint reader is asked this often while its terminal polls.
inline constexpr double kLeitorPcIntervaloSegundos = 0.2;
// A state with a step but no known wait is looked at again this often, so that it can
// never stall for good.
inline constexpr double kRevisitaPadraoSegundos = 0.5;

// Where in the second its keep-alive falls due a terminal is visited: 0 to 0.72 s, by
// its number, so that the keep-alives of a site are spread over the second.
double faseKeepAlive(int numero);

// Helpers of the states' deadlines.
// Seconds from `agoraData` until `inicio` + `intervalo` (date-time values), never negative.
double segundosAte(TDateTime inicio, TDateTime intervalo, TDateTime agoraData);
// The tick second at which the terminal's keep-alive falls due, at its phase of the second.
double prazoKeepAlive(const TVexa& v, double agora, TDateTime agoraData);
// A watcher that pings after five quiet seconds: now when a ticket (or an unreadable read)
// waits, else when its keep-alive falls due.
double prazoVigiaComPing(const TVexa& v, double agora, TDateTime agoraData);

// The tick second (the unit of `agoraTick`) of the next visit of `v`, whose state has
// `prazo` for its deadline (null: the default revisit); `agora` is now in tick seconds and
// `agoraData` now as a date-time. `temPasso`: the state has a step.
double nextVisitTick(const TVexa& v, Deadline prazo, bool temPasso, double agora,
                     TDateTime agoraData);
// The same with the standard deadline of the terminal's state.
double nextVisitTick(const TVexa& v, bool temPasso, double agora, TDateTime agoraData);

}  // namespace zelvar
