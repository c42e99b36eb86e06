#pragma once

#include <QSqlDatabase>
#include <QtGlobal>

namespace zelvar::test {

// A loopback port nobody listens on now, chosen by the system; 0 when none is given.
quint16 freeLoopbackPort();

// Gives a site's general settings a terminal port and a command port (PORTACONTROLADOR
// plus 1) of their own, so servers that tests start at the same time never meet on the
// defaults. The main application's port is the command port minus one. False when the
// settings cannot be written.
bool setServerPorts(QSqlDatabase db, quint16 terminalPort, quint16 commandPort);

}  // namespace zelvar::test
