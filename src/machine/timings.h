#pragma once

namespace zelvar {

// The waits of the connection lifecycle, in seconds of the tick clock. The steps test
// them and the driver schedules the visit that will find them over.

// A command without a reply for this long sends the terminal to reconnection.
inline constexpr double kEsperaRespostaSegundos = 20.0;
// A reconnection probe goes out only after more than this since the last attempt.
inline constexpr double kPausaReconexaoSegundos = 15.0;

}  // namespace zelvar
