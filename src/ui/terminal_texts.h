#pragma once

#include <QString>

namespace zelvar {

// What the grid says of a terminal, in the operator's words.

// The state machine's state name ("ESTADO_POLLING") as an operator reads it ("Aguardando
// leitura"). A name the machine does not have comes back as it is; empty stays empty.
QString stateLabel(const QString& stateName);

// The states in which the terminal works on fingerprints: the bio module's requests,
// template jobs, a reading on this PC's reader.
bool isFingerprintState(const QString& stateName);

// The firmware as the terminal reported it ("Versao Vexa : 5.1.0 Versão Bio : 2.0 -
// Modelo : MDB01") in one short text ("Vexa 5.1.0 · Bio 2.0 (MDB01)"). A text in another
// shape comes back as it is.
QString firmwareText(const QString& description);

}  // namespace zelvar
