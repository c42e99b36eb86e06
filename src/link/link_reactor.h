#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QTimer;

namespace zelvar {

// The terminal link's sockets in one epoll set, watched by the event loop through a single
// notifier on that set: the loop's own poll() covers one descriptor however many terminals
// are connected, and a wake-up costs what the connections that are ready cost. What they
// received is handed over as one batch per wake-up, in the order each connection received
// it. Output is written at once when the system takes it, one write per hand-over, and
// otherwise held and written when the connection can take more: a slow peer holds nobody
// else.
//
// It belongs to the thread of its event loop, like every socket of it: nothing here is
// touched from another thread.
class LinkReactor final : public QObject {
    Q_OBJECT
  public:
    using ConnectionId = quint64;

    // What one connection received, in order: bytes, or the end of the connection.
    struct Received {
        ConnectionId id = 0;
        QByteArray bytes;  // empty with closed
        bool closed = false;
        QString error;  // why it closed; empty when the peer closed it
    };
    using Batch = std::vector<Received>;

    // `deliver` takes each batch, from the event loop; never from inside a call of the
    // owner's into this object.
    explicit LinkReactor(std::function<void(Batch)> deliver, QObject* parent = nullptr);
    ~LinkReactor() override;

    // Takes an accepted socket; this object owns it from here. Returns its id; a socket
    // it cannot watch comes back at once as closed, in the next batch.
    ConnectionId adopt(qintptr descriptor);
    // Sends each connection's bytes after what it was given before.
    void send(std::vector<std::pair<ConnectionId, QByteArray>> out);
    // Closes a connection now; what it had not sent yet is dropped. Nothing more of it
    // is delivered.
    void abort(ConnectionId id);
    // Sends what the connection still has to send, then ends it; ends it anyway after
    // `lingerMs`. Counted in lingering() until then. Nothing more of it is delivered.
    void closeAfterSending(ConnectionId id, int lingerMs);
    // Closes every connection.
    void abortAll();
    // Connections ending after closeAfterSending that have not ended yet.
    int lingering() const { return lingering_; }
    // Connections held, lingering ones included.
    int connectionCount() const { return int(connections_.size()); }

    // Reads, without waiting for more, what the system holds for every connection, and
    // returns it with anything held for the next batch.
    Batch readNow();

  private:
    struct Connection {
        int fd = -1;
        QByteArray out;         // not yet taken by the system
        qsizetype outSent = 0;  // of out
        bool writable = false;  // watching for room to write
        bool ending = false;    // closeAfterSending: what it receives is dropped
        std::unique_ptr<QTimer> linger;
    };

    void onReady();
    // Reads once (everything, when `all`); false when the connection ended.
    bool readFrom(ConnectionId id, Connection& c, Batch& batch, bool all);
    // Writes what the connection holds; false when it failed.
    bool writeOut(Connection& c);
    void watch(ConnectionId id, Connection& c);
    void end(ConnectionId id, Connection& c, Batch* batch, const QString& error);
    // Hands what came outside a wake-up (a failed write, a socket that could not be
    // watched) to the owner from the event loop.
    void deferClosed(ConnectionId id, const QString& error);

    std::function<void(Batch)> deliver_;
    int epoll_ = -1;
    QString epollError_;  // why there is no epoll set, when there is none
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unordered_map<ConnectionId, Connection> connections_;
    ConnectionId nextId_ = 1;
    int lingering_ = 0;
    Batch deferred_;
    QByteArray buffer_;  // one for every read: a read copies out what it got
};

}  // namespace zelvar
