#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

namespace zelvar::test {

// Someone on the path between a terminal and the server, on loopback: every connection it
// takes it carries on to the server, cutting both directions into whole frames (by the
// length in their 12-byte header), recording each and passing on what `tamper` makes of it.
// A test can also put frames of its own on the wire, as an attacker who recorded them.
class RecordingProxy : public QObject {
  public:
    enum class Way { ToServer, ToTerminal };
    // The bytes to pass on for one whole frame (the frame itself, changed, or nothing);
    // `index` counts the frames of that way on this connection from 0.
    using Tamper = std::function<QByteArray(Way way, int index, const QByteArray& frame)>;

    explicit RecordingProxy(quint16 serverPort) : serverPort_(serverPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    ~RecordingProxy() override {
        // The sockets outlive the connections' records otherwise.
        for (QTcpSocket* s : findChildren<QTcpSocket*>()) s->disconnect(this);
        for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) s->disconnect(this);
    }

    quint16 port() const { return server_.serverPort(); }
    // Connections taken so far (a terminal that reconnects makes another).
    int connections() const { return int(pairs_.size()); }
    // Frames recorded on the latest connection, as they arrived.
    QList<QByteArray> frames(Way way) const {
        return pairs_.empty() ? QList<QByteArray>() : pairs_.back()->frames[int(way)];
    }
    // Writes bytes on the latest connection, as if they came from the other end.
    void inject(Way way, const QByteArray& bytes) {
        if (pairs_.empty()) return;
        QTcpSocket* to = way == Way::ToServer ? pairs_.back()->upstream : pairs_.back()->terminal;
        if (to) to->write(bytes);
    }

    Tamper tamper;

  private:
    struct Pair {
        QPointer<QTcpSocket> terminal, upstream;
        QByteArray pending[2];
        QList<QByteArray> frames[2];
    };

    void accept() {
        while (QTcpSocket* t = server_.nextPendingConnection()) {
            auto pair = std::make_unique<Pair>();
            Pair* p = pair.get();
            p->terminal = t;
            p->upstream = new QTcpSocket(this);
            p->upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
            pairs_.push_back(std::move(pair));
            auto pipe = [this, p](Way way) {
                QTcpSocket* from = way == Way::ToServer ? p->terminal : p->upstream;
                QTcpSocket* to = way == Way::ToServer ? p->upstream : p->terminal;
                if (!from || !to) return;
                QByteArray& buf = p->pending[int(way)];
                buf.append(from->readAll());
                while (buf.size() >= 12) {
                    const qsizetype size = 12 + qFromBigEndian<quint32>(buf.constData() + 8);
                    if (buf.size() < size) break;
                    const QByteArray frame = buf.left(size);
                    buf.remove(0, size);
                    const int index = int(p->frames[int(way)].size());
                    p->frames[int(way)].append(frame);
                    to->write(tamper ? tamper(way, index, frame) : frame);
                }
            };
            // The terminal's bytes wait in its socket until the server's end is up.
            QObject::connect(p->upstream, &QTcpSocket::connected, this,
                             [pipe] { pipe(Way::ToServer); });
            QObject::connect(t, &QTcpSocket::readyRead, this, [p, pipe] {
                if (p->upstream && p->upstream->state() == QAbstractSocket::ConnectedState)
                    pipe(Way::ToServer);
            });
            QObject::connect(p->upstream, &QTcpSocket::readyRead, this,
                             [pipe] { pipe(Way::ToTerminal); });
            // Either end closing closes the other, as a TCP relay does.
            QObject::connect(t, &QTcpSocket::disconnected, this, [p] {
                if (p->upstream) p->upstream->disconnectFromHost();
            });
            QObject::connect(p->upstream, &QTcpSocket::disconnected, this, [p] {
                if (p->terminal) p->terminal->disconnectFromHost();
            });
        }
    }

    quint16 serverPort_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Pair>> pairs_;
};

// The frame with its sequence number (bytes 4..7 of the header) replaced.
inline QByteArray withSequence(QByteArray frame, quint32 seq) {
    qToBigEndian(seq, frame.data() + 4);
    return frame;
}

}  // namespace zelvar::test
