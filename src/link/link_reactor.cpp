#include "link/link_reactor.h"

#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvar {

namespace {

constexpr int kReadChunk = 64 * 1024;
// Connections looked at per wake-up; more ready ones keep the set readable, so the next
// turn of the loop takes them.
constexpr int kEventsPerWake = 256;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

LinkReactor::LinkReactor(std::function<void(Batch)> deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), buffer_(kReadChunk, Qt::Uninitialized) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Out of descriptors or memory: every connection is then refused as it comes, each
    // with the reason.
    if (epoll_ < 0) epollError_ = systemError(errno);
}

LinkReactor::~LinkReactor() {
    notifier_.reset();
    for (auto& [id, c] : connections_) ::close(c.fd);
    if (epoll_ >= 0) ::close(epoll_);
}

LinkReactor::ConnectionId LinkReactor::adopt(qintptr descriptor) {
    const ConnectionId id = nextId_++;
    const int fd = int(descriptor);
    if (epoll_ < 0) {
        ::close(fd);
        deferClosed(id, QStringLiteral("epoll: ") + epollError_);
        return id;
    }
    if (!notifier_) {
        // Made with the first connection: the event loop it needs may come after this
        // object.
        notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &LinkReactor::onReady);
    }
    // Reads and writes never wait: what cannot be written now is written on readiness.
    const int flags = ::fcntl(fd, F_GETFL);
    const int one = 1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        deferClosed(id, systemError(error));
        return id;
    }
    // One small frame answers another: waiting to fill a segment only adds latency. Both
    // options are best effort, as they were on the event loop's sockets.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        const int error = errno;
        ::close(fd);
        deferClosed(id, systemError(error));
        return id;
    }
    connections_[id].fd = fd;
    return id;
}

void LinkReactor::send(std::vector<std::pair<ConnectionId, QByteArray>> out) {
    for (auto& [id, bytes] : out) {
        const auto it = connections_.find(id);
        if (it == connections_.end() || it->second.ending || bytes.isEmpty()) continue;
        Connection& c = it->second;
        if (c.out.isEmpty()) {
            c.out = std::move(bytes);
            c.outSent = 0;
        } else {
            c.out.append(bytes);
        }
        // Behind a write still waiting for room, these wait too.
        if (c.writable) continue;
        if (!writeOut(c)) {
            const int error = errno;
            end(id, c, nullptr, {});
            deferClosed(id, systemError(error));
            continue;
        }
        if (!c.out.isEmpty()) watch(id, c);
    }
}

bool LinkReactor::writeOut(Connection& c) {
    while (c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.constData() + c.outSent,
                                 size_t(c.out.size() - c.outSent), MSG_NOSIGNAL);
        if (n > 0) {
            c.outSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    c.out = QByteArray();
    c.outSent = 0;
    if (c.ending) ::shutdown(c.fd, SHUT_WR);
    return true;
}

void LinkReactor::watch(ConnectionId id, Connection& c) {
    const bool wantWrite = !c.out.isEmpty();
    if (wantWrite == c.writable) return;
    epoll_event ev{};
    ev.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0u);
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev) == 0) c.writable = wantWrite;
}

void LinkReactor::abort(ConnectionId id) {
    const auto it = connections_.find(id);
    if (it != connections_.end()) end(id, it->second, nullptr, {});
}

void LinkReactor::closeAfterSending(ConnectionId id, int lingerMs) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    c.ending = true;
    ++lingering_;
    if (c.out.isEmpty()) ::shutdown(c.fd, SHUT_WR);
    c.linger = std::make_unique<QTimer>();
    c.linger->setSingleShot(true);
    connect(c.linger.get(), &QTimer::timeout, this, [this, id] { abort(id); });
    c.linger->start(lingerMs);
}

void LinkReactor::abortAll() {
    for (auto& [id, c] : connections_) ::close(c.fd);  // leaves the epoll set with it
    connections_.clear();
    deferred_.clear();
    lingering_ = 0;
}

void LinkReactor::end(ConnectionId id, Connection& c, Batch* batch, const QString& error) {
    ::close(c.fd);  // leaves the epoll set with it
    if (c.ending) --lingering_;
    const bool report = !c.ending;
    // The timer may be the one calling: it goes once its signal has returned.
    if (c.linger) c.linger.release()->deleteLater();
    connections_.erase(id);
    if (batch && report) batch->push_back({id, {}, true, error});
}

void LinkReactor::deferClosed(ConnectionId id, const QString& error) {
    deferred_.push_back({id, {}, true, error});
    if (deferred_.size() == 1)
        QTimer::singleShot(0, this, [this] {
            if (deferred_.empty()) return;
            deliver_(std::exchange(deferred_, {}));
        });
}

bool LinkReactor::readFrom(ConnectionId id, Connection& c, Batch& batch, bool all) {
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer_.data(), size_t(buffer_.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            end(id, c, &batch, n == 0 ? QString() : systemError(errno));
            return false;
        }
        if (!c.ending) batch.push_back({id, QByteArray(buffer_.constData(), n), false, {}});
        // A short read took all the system held.
        if (!all || n < buffer_.size()) return true;
    }
}

void LinkReactor::onReady() {
    epoll_event events[kEventsPerWake];
    const int ready = ::epoll_wait(epoll_, events, kEventsPerWake, 0);
    if (ready <= 0) return;
    Batch batch = std::exchange(deferred_, {});
    batch.reserve(batch.size() + size_t(ready));
    for (int i = 0; i < ready; ++i) {
        const ConnectionId id = events[i].data.u64;
        const auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Connection& c = it->second;
        if (events[i].events & EPOLLOUT) {
            if (!writeOut(c)) {
                end(id, c, &batch, systemError(errno));
                continue;
            }
            watch(id, c);
        }
        // Readable, closed or failed: recv tells which. Once per wake-up: the set stays
        // readable while a connection holds more.
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(id, c, batch, false);
    }
    if (!batch.empty()) deliver_(std::move(batch));
}

LinkReactor::Batch LinkReactor::readNow() {
    Batch batch = std::exchange(deferred_, {});
    std::vector<ConnectionId> ids;
    ids.reserve(connections_.size());
    for (const auto& entry : connections_) ids.push_back(entry.first);
    for (const ConnectionId id : ids) {
        const auto it = connections_.find(id);
        if (it != connections_.end() && !it->second.ending) readFrom(id, it->second, batch, true);
    }
    return batch;
}

}  // namespace zelvar
