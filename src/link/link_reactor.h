#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvar {

// The terminal link's sockets, on a thread of their own around one epoll reactor
// (Boost.Asio): the cost of a wake-up follows the connections that are ready, not all of
// them. The owner's thread hands it accepted sockets and bytes to send, and takes what
// was received as one batch per wake-up, in the order each connection received it.
//
// Threads: every socket and everything in `Connection` belongs to the reactor's thread;
// the owner's thread only posts to it. The inbox (below) is the one state both touch,
// under its mutex. Every public function is for the owner's thread.
class LinkReactor {
  public:
    using ConnectionId = quint64;

    // What one connection received, in order: bytes, or the end of the connection.
    struct Received {
        ConnectionId id = 0;
        QByteArray bytes;  // empty with closed
        bool closed = false;
        QString error;  // why it closed; empty when the peer closed it
    };

    // Bytes a connection may have received and not yet handed over before it is read no
    // more until the owner takes them: a flood waits in the system's buffer, not ours.
    static constexpr qint64 kReadAhead = 256 * 1024;

    // `wake` is called on the reactor's thread when the inbox turns non-empty; it must
    // only post to the owner's thread (the batch is taken there by take()).
    explicit LinkReactor(std::function<void()> wake);
    ~LinkReactor();
    LinkReactor(const LinkReactor&) = delete;
    LinkReactor& operator=(const LinkReactor&) = delete;

    // Takes an accepted socket; the reactor owns it from here. Returns its id.
    ConnectionId adopt(qintptr descriptor);
    // Sends each connection's bytes, in the order given and after what it was given
    // before; one hand-over for all of them.
    void send(std::vector<std::pair<ConnectionId, QByteArray>> out);
    // Closes a connection now; what it had not sent yet is dropped. No more of it is
    // received.
    void abort(ConnectionId id);
    // Sends what the connection still has to send, then ends it; ends it anyway after
    // `lingerMs`. Counted in lingering() until then. No more of it is received.
    void closeAfterSending(ConnectionId id, int lingerMs);
    // Closes every connection; nothing received before is handed over any more.
    void abortAll();
    // Connections ending after closeAfterSending that have not ended yet.
    int lingering() const { return lingering_.load(); }

    // Everything received since the last take, oldest first.
    std::vector<Received> take();
    // Reads, without waiting for more, what the system already holds for every
    // connection, and takes it with the rest. Waits (a bounded time) for the reactor's
    // thread to have read.
    std::vector<Received> readNowAndTake();

    struct Connection;

  private:
    // Reactor's thread.
    void startWait(const std::shared_ptr<Connection>& c);
    // Reads what the connection holds; false when it ended.
    bool readAvailable(const std::shared_ptr<Connection>& c);
    void startWrite(const std::shared_ptr<Connection>& c);
    void finish(const std::shared_ptr<Connection>& c, const QString& error, bool report);
    void endLinger(const std::shared_ptr<Connection>& c);
    void deliver(ConnectionId id, QByteArray bytes, bool closed, const QString& error);
    // Owner's thread: what take() found paused and now has room again.
    void resume(std::vector<ConnectionId> ids);

    struct Io;
    std::unique_ptr<Io> io_;
    std::function<void()> wake_;
    std::atomic<int> lingering_{0};
    ConnectionId nextId_ = 1;  // owner's thread

    // The inbox, under its mutex.
    std::mutex inboxMutex_;
    std::vector<Received> inbox_;
    std::unordered_map<ConnectionId, qint64> undelivered_;
    std::vector<ConnectionId> paused_;
    bool woken_ = false;

    std::thread thread_;
};

}  // namespace zelvar
