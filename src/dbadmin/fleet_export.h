#pragma once

#include <QString>
#include <QStringList>

#include "dbadmin/admin_result.h"

namespace zelvar {

// One terminal of the fleet file read by the simulator.
struct FleetTerminal {
    int number = 0;
    QString model;      // MODELOTERMINAL
    int relayMode = 0;  // ACIONAMENTOLEITOR1
    QString firmware;   // "Vexa Acesso", "Vexa Net" or "Vexa Bio"
};

// The terminals the server talks to (model beginning with "Orbita", in operation), in
// number order.
AdminResult readFleet(const QString& path, QList<FleetTerminal>& out);

// The fleet file: a comment header, then one line per terminal
// "number;model;relay mode;firmware line".
QString formatFleet(const QList<FleetTerminal>& fleet);

}  // namespace zelvar
