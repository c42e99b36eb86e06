#pragma once

#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

class QAbstractHttpServer;
class QTcpServer;

namespace zelvar {

// Listens with `tcp` on `address`:`port` (0: any free port) and hands it to `http`; the
// port taken, or empty with why not in `erro` ("`lead` Porta `which` N em A: ..."). Listened
// on here rather than by the HTTP server, so the reason of a refusal is known.
std::optional<quint16> listenHttp(QAbstractHttpServer& http, std::unique_ptr<QTcpServer> tcp,
                                  const QHostAddress& address, quint16 port, const QString& which,
                                  const QString& lead, QString* erro);

}  // namespace zelvar
