#include "link/link_reactor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>

namespace zelvar {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct LinkReactor::Connection {
    Connection(ConnectionId i, asio::io_context& io) : id(i), socket(io) {}
    ConnectionId id;
    tcp::socket socket;
    QByteArray sending;  // on the wire while writing
    QByteArray pending;  // after it
    std::optional<asio::steady_timer> linger;
    bool waiting = false;  // a readiness wait is armed
    bool writing = false;
    bool paused = false;  // the owner has not taken enough of what it received
    bool ending = false;  // closeAfterSending: what it receives is dropped
    bool done = false;
};

struct LinkReactor::Io {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::unordered_map<ConnectionId, std::shared_ptr<Connection>> connections;
    // One buffer for every read: a read copies out what it got before the next one.
    std::array<char, 64 * 1024> buffer{};

    std::shared_ptr<Connection> find(ConnectionId id) const {
        const auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }
};

namespace {

QString errorText(const boost::system::error_code& ec) {
    return QString::fromStdString(ec.message());
}

}  // namespace

LinkReactor::LinkReactor(std::function<void()> wake)
    : io_(std::make_unique<Io>()), wake_(std::move(wake)) {
    thread_ = std::thread([this] { io_->context.run(); });
}

LinkReactor::~LinkReactor() {
    // Every connection closed on the reactor's thread; with no work left, run() returns.
    asio::post(io_->context, [this] {
        std::vector<std::shared_ptr<Connection>> all;
        for (const auto& entry : io_->connections) all.push_back(entry.second);
        for (const auto& c : all) finish(c, {}, false);
        io_->work.reset();
    });
    thread_.join();
}

LinkReactor::ConnectionId LinkReactor::adopt(qintptr descriptor) {
    const ConnectionId id = nextId_++;
    asio::post(io_->context, [this, id, fd = int(descriptor)] {
        auto c = std::make_shared<Connection>(id, io_->context);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        boost::system::error_code ec;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            ec.assign(errno, boost::system::system_category());
            ::close(fd);
        } else {
            c->socket.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
            if (ec) ::close(fd);
        }
        if (!ec) {
            // Reads and writes never wait: what cannot be done now waits in the reactor.
            c->socket.non_blocking(true, ec);
            // One small frame answers another: waiting to fill a segment only adds
            // latency.
            c->socket.set_option(tcp::no_delay(true), ec);
            c->socket.set_option(asio::socket_base::keep_alive(true), ec);
        }
        if (!c->socket.is_open()) {
            deliver(id, {}, true, errorText(ec));
            return;
        }
        io_->connections.emplace(id, c);
        startWait(c);
    });
    return id;
}

void LinkReactor::send(std::vector<std::pair<ConnectionId, QByteArray>> out) {
    if (out.empty()) return;
    asio::post(io_->context, [this, out = std::move(out)]() mutable {
        for (auto& [id, bytes] : out) {
            const auto c = io_->find(id);
            if (!c || c->ending) continue;
            if (c->pending.isEmpty())
                c->pending = std::move(bytes);
            else
                c->pending.append(bytes);
            startWrite(c);
        }
    });
}

void LinkReactor::abort(ConnectionId id) {
    {
        std::lock_guard lock(inboxMutex_);
        undelivered_.erase(id);
    }
    asio::post(io_->context, [this, id] {
        if (const auto c = io_->find(id)) finish(c, {}, false);
    });
}

void LinkReactor::closeAfterSending(ConnectionId id, int lingerMs) {
    {
        std::lock_guard lock(inboxMutex_);
        undelivered_.erase(id);
    }
    ++lingering_;
    asio::post(io_->context, [this, id, lingerMs] {
        const auto c = io_->find(id);
        if (!c) {
            --lingering_;
            return;
        }
        c->ending = true;
        c->paused = false;
        c->linger.emplace(io_->context, std::chrono::milliseconds(lingerMs));
        c->linger->async_wait([this, c](const boost::system::error_code& ec) {
            if (!ec) finish(c, {}, false);
        });
        startWrite(c);  // shuts the sending side once all is sent
        startWait(c);   // then drops what comes until the peer closes
    });
}

void LinkReactor::abortAll() {
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.clear();
        undelivered_.clear();
        paused_.clear();
    }
    asio::post(io_->context, [this] {
        std::vector<std::shared_ptr<Connection>> all;
        for (const auto& entry : io_->connections) all.push_back(entry.second);
        for (const auto& c : all) finish(c, {}, false);
    });
}

std::vector<LinkReactor::Received> LinkReactor::take() {
    std::vector<Received> batch;
    std::vector<ConnectionId> room;
    {
        std::lock_guard lock(inboxMutex_);
        batch.swap(inbox_);
        woken_ = false;
        for (const Received& r : batch) {
            const auto it = undelivered_.find(r.id);
            if (it == undelivered_.end()) continue;
            if (r.closed)
                undelivered_.erase(it);
            else
                it->second -= r.bytes.size();
        }
        // Taken: every paused connection has room again.
        room.swap(paused_);
    }
    resume(std::move(room));
    return batch;
}

std::vector<LinkReactor::Received> LinkReactor::readNowAndTake() {
    auto read = std::make_shared<std::promise<void>>();
    std::future<void> readDone = read->get_future();
    asio::post(io_->context, [this, read] {
        std::vector<std::shared_ptr<Connection>> all;
        for (const auto& entry : io_->connections) all.push_back(entry.second);
        for (const auto& c : all)
            if (!c->done && !c->paused && !c->ending) readAvailable(c);
        read->set_value();
    });
    // Non-blocking reads of every connection: a few milliseconds at most, even for
    // hundreds. The bound only keeps a stopped reactor from holding the caller.
    readDone.wait_for(std::chrono::seconds(2));
    return take();
}

void LinkReactor::resume(std::vector<ConnectionId> ids) {
    if (ids.empty()) return;
    asio::post(io_->context, [this, ids = std::move(ids)] {
        for (const ConnectionId id : ids) {
            const auto c = io_->find(id);
            if (!c || !c->paused) continue;
            c->paused = false;
            if (readAvailable(c)) startWait(c);
        }
    });
}

void LinkReactor::startWait(const std::shared_ptr<Connection>& c) {
    if (c->waiting || c->done || c->paused) return;
    c->waiting = true;
    // Readiness, then the reads here: one buffer for every connection, and a wait costs
    // nothing until the connection has something to read.
    c->socket.async_wait(tcp::socket::wait_read, [this, c](const boost::system::error_code& ec) {
        c->waiting = false;
        if (c->done) return;
        if (ec) {
            finish(c, errorText(ec), !c->ending);
            return;
        }
        if (readAvailable(c)) startWait(c);
    });
}

bool LinkReactor::readAvailable(const std::shared_ptr<Connection>& c) {
    auto& buffer = io_->buffer;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = c->socket.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return true;
        if (ec == asio::error::eof) {
            finish(c, {}, !c->ending);
            return false;
        }
        if (ec) {
            finish(c, errorText(ec), !c->ending);
            return false;
        }
        if (!c->ending) {
            deliver(c->id, QByteArray(buffer.data(), qsizetype(n)), false, {});
            std::lock_guard lock(inboxMutex_);
            const auto it = undelivered_.find(c->id);
            if (it != undelivered_.end() && it->second > kReadAhead) {
                c->paused = true;
                paused_.push_back(c->id);
                return true;
            }
        }
        // A short read took all the system held; more comes with the next readiness.
        if (n < buffer.size()) return true;
    }
}

void LinkReactor::startWrite(const std::shared_ptr<Connection>& c) {
    if (c->done || c->writing) return;
    if (c->pending.isEmpty()) {
        if (c->ending) {
            boost::system::error_code ec;
            c->socket.shutdown(tcp::socket::shutdown_send, ec);
        }
        return;
    }
    c->writing = true;
    c->sending = std::move(c->pending);
    c->pending = QByteArray();
    asio::async_write(c->socket, asio::buffer(c->sending.constData(), size_t(c->sending.size())),
                      [this, c](const boost::system::error_code& ec, std::size_t) {
                          c->writing = false;
                          c->sending = QByteArray();
                          if (c->done) return;
                          if (ec) {
                              finish(c, errorText(ec), !c->ending);
                              return;
                          }
                          startWrite(c);
                      });
}

void LinkReactor::finish(const std::shared_ptr<Connection>& c, const QString& error, bool report) {
    if (c->done) return;
    c->done = true;
    boost::system::error_code ignored;
    c->socket.close(ignored);
    if (c->linger) c->linger->cancel();
    if (c->ending) --lingering_;
    io_->connections.erase(c->id);
    if (report) {
        deliver(c->id, {}, true, error);
    } else {
        // Nobody takes its end: nothing of it is counted any more.
        std::lock_guard lock(inboxMutex_);
        undelivered_.erase(c->id);
    }
}

void LinkReactor::deliver(ConnectionId id, QByteArray bytes, bool closed, const QString& error) {
    bool wake = false;
    {
        std::lock_guard lock(inboxMutex_);
        if (!closed) undelivered_[id] += bytes.size();
        inbox_.push_back({id, std::move(bytes), closed, error});
        wake = !woken_;
        woken_ = true;
    }
    // One wake-up for everything that arrives until the owner takes it.
    if (wake) wake_();
}

}  // namespace zelvar
