#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "sim/terminal_spec.h"

namespace zelvar::sim {

// The fleet file: one terminal per line, "number;model;relay mode;firmware line", the
// format `zelvar-db fleet` prints. Blank lines and lines starting with "#" are skipped.
// The relay mode is the terminal table's number (1 turnstile, 10 turnstile with urn,
// 11 barrier gate, 12 collector urn, ...) or a name (turnstile, turnstile-urn, gate, urn,
// door); the firmware line is "Vexa Acesso", "Vexa Net" or "Vexa Bio". Optional further
// fields: "pass=MS" sets the delay from a release to the passage, "firmware=FAMILY" one
// of the line's firmware families (acesso-3, net-3, bio-4, ...; the newest by default).
struct FleetParse {
    QList<TerminalSpec> terminals;
    QStringList errors;  // one per rejected line, with its line number
};

FleetParse parseFleet(const QString& text);
FleetParse readFleetFile(const QString& path);
// `count` generic turnstiles numbered from `first`.
QList<TerminalSpec> genericFleet(int count, int first = 1, int passDelayMs = -1);

}  // namespace zelvar::sim
