#pragma once

#include <QHostAddress>
#include <QString>

class QTcpServer;

namespace zelvar {

// What went wrong with a port that would not open, said the same for every port the
// server listens on: "Porta WHICH N em ADDRESS: REASON.", the end of the caller's line.
// `which`
// names the port ("dos terminais", "de comandos", "de saúde"); the reason is the
// system's, in Portuguese for the usual ones (taken, not allowed, not this computer's
// address).
QString listenFailure(const QString& which, quint16 port, const QHostAddress& address,
                      const QTcpServer& server);

// The address as the line above says it: "todos os endereços" for the wildcard.
QString listenAddressText(const QHostAddress& address);

}  // namespace zelvar
