/*
 * Opens the TCP socket first and gives it to the HTTP server only once it listens, so a refused
 * port leaves that server untouched.
 */
#include "service/http_listen.h"

#include <QAbstractHttpServer>
#include <QTcpServer>

#include "link/listen_failure.h"

namespace zelvar {

std::optional<quint16> listenHttp(QAbstractHttpServer& http, std::unique_ptr<QTcpServer> tcp,
                                  const QHostAddress& address, quint16 port, const QString& which,
                                  const QString& lead, QString* erro) {
    if (!tcp->listen(address, port)) {
        if (erro) *erro = lead + listenFailure(which, port, address, *tcp);
        return std::nullopt;
    }
    // Read before release() below, which leaves `tcp` empty.
    const quint16 taken = tcp->serverPort();
    tcp->setParent(&http);
    http.bind(tcp.release());
    return taken;
}

}  // namespace zelvar
