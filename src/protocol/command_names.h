#pragma once

#include <QtGlobal>

namespace zelvar {

// The name of a command byte as the command tables spell it ("CMD_PING_ONLINE"), for
// traces; nullptr for a byte no table names. Bytes 23 and 24 are both a release and the
// packet of the same direction: they are named as the release.
const char* nomeComando(quint8 comando);

}  // namespace zelvar
