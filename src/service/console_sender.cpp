#include "service/console_sender.h"

#include <QJsonDocument>
#include <QWebSocket>

#include "service/console_log.h"

namespace zelvar {

void ConsoleSender::add(int id, std::unique_ptr<QWebSocket> socket, const ConsoleViewer& viewer) {
    QWebSocket* s = socket.get();
    Page& page = pages_[id];
    page.socket = std::move(socket);
    page.viewer = viewer;
    // Only a page's small requests come in: anything large is not one of them.
    s->setMaxAllowedIncomingMessageSize(4096);
    s->setMaxAllowedIncomingFrameSize(4096);
    connect(s, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
        const auto it = pages_.find(id);
        if (it == pages_.end()) return;
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        emit request(id, it->second.viewer.token, it->second.viewer.user,
                     it->second.viewer.mayControl, m);
    });
    connect(s, &QWebSocket::disconnected, this, [this, id] { drop(id); });
}

void ConsoleSender::first(int id, const QByteArray& message) {
    const auto it = pages_.find(id);
    if (it == pages_.end()) return;
    it->second.started = true;
    send(id, message);
}

void ConsoleSender::broadcast(const QByteArray& message) {
    std::vector<int> ids;
    for (const auto& [id, page] : pages_)
        if (page.started) ids.push_back(id);
    for (int id : ids) send(id, message);
}

QList<QByteArray> ConsoleSender::tokens() const {
    QList<QByteArray> out;
    for (const auto& [id, page] : pages_)
        if (!out.contains(page.viewer.token)) out.append(page.viewer.token);
    return out;
}

void ConsoleSender::sendTo(int id, const QByteArray& message) {
    send(id, message);
}

void ConsoleSender::send(int id, const QByteArray& message) {
    const auto it = pages_.find(id);
    if (it == pages_.end()) return;
    QWebSocket* s = it->second.socket.get();
    // A page that does not take what it is sent is let go rather than buffered for. Cut
    // at once: a page that does not read would not take a close frame either.
    if (s->bytesToWrite() > kMaxPendingBytes) {
        qCInfo(lcConsole, "página de %s atrasada; ela se conecta de novo.",
               qUtf8Printable(it->second.viewer.user));
        drop(id);
        return;
    }
    s->sendBinaryMessage(message);
}

void ConsoleSender::close(int id, const QString& reason) {
    drop(id, reason);
}

void ConsoleSender::closeSession(const QByteArray& token, const QString& reason) {
    std::vector<int> ids;
    for (const auto& [id, page] : pages_)
        if (page.viewer.token == token) ids.push_back(id);
    for (int id : ids) drop(id, reason);
}

void ConsoleSender::closeAll() {
    while (!pages_.empty()) drop(pages_.begin()->first, QStringLiteral("Servidor encerrando."));
}

void ConsoleSender::drop(int id, const QString& reason) {
    const auto it = pages_.find(id);
    if (it == pages_.end()) return;
    QWebSocket* s = it->second.socket.release();
    pages_.erase(it);
    s->disconnect(this);
    if (!reason.isEmpty()) {
        s->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        s->flush();
    } else {
        s->abort();
    }
    s->deleteLater();  // its own signal may still be on the stack
}

}  // namespace zelvar
