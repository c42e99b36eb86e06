/*
 * Keeps the web console's logins in memory: one class holds the open sessions by token, the other
 * counts failed logins by user and by address. Both work on elapsed ticks of clock(). Nothing
 * expires by itself: an old session goes when `open` sweeps or `use` meets it, and a stale count
 * starts over at the next failure. The limiter knows only what it is told, so callers ask
 * `allowed` first and report `failed` or `succeeded` after.
 */
#include "service/console_sessions.h"

#include <QRandomGenerator>

#include "common/clock.h"

namespace zelvar {

QByteArray ConsoleSessions::open(const QString& user, bool mayControl) {
    const qint64 now = clock().tickMs();
    dropExpired(now);
    // The oldest give way when too many are open (a script logging in again and again).
    while (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        // Oldest by last use, not by login.
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->lastUseMs < oldest->lastUseMs) oldest = it;
        sessions_.erase(oldest);
    }
    // Eight 32-bit words are 32 bytes, hence 64 hex digits.
    quint32 bits[8];
    QRandomGenerator::system()->fillRange(bits);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex();
    sessions_.insert(token, Session{user, mayControl, now, now});
    return token;
}

std::optional<ConsoleSessions::Session> ConsoleSessions::use(const QByteArray& token) {
    const qint64 now = clock().tickMs();
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    // Use renews only the idle limit: a session used every hour still ends 24 hours after its
    // login.
    if (now - it->lastUseMs > kIdleMs || now - it->createdMs > kLifetimeMs) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->lastUseMs = now;
    return *it;
}

void ConsoleSessions::close(const QByteArray& token) {
    sessions_.remove(token);
}

QList<QByteArray> ConsoleSessions::closeUser(const QString& user) {
    QList<QByteArray> closed;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->user == user) {
            closed.append(it.key());
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    return closed;
}

void ConsoleSessions::dropExpired(qint64 now) {
    sessions_.removeIf([&](const auto& it) {
        return now - it.value().lastUseMs > kIdleMs || now - it.value().createdMs > kLifetimeMs;
    });
}

bool LoginLimiter::locked(const QString& key, qint64 now) const {
    const auto it = counts_.constFind(key);
    return it != counts_.cend() && it->failures >= kMaxFailures && now - it->lastMs < kLockMs;
}

bool LoginLimiter::allowed(const QString& user, const QString& address) const {
    const qint64 now = clock().tickMs();
    return !locked(QStringLiteral("u:") + user, now) &&
           !locked(QStringLiteral("a:") + address, now);
}

void LoginLimiter::count(const QString& key, qint64 now) {
    Count& c = counts_[key];
    // The count starts over once the window or a lock has run out: a failure six minutes after the
    // fifth counts as 1, not 6.
    if (c.failures == 0 || now - c.firstMs > kWindowMs ||
        (c.failures >= kMaxFailures && now - c.lastMs >= kLockMs))
        c = Count{0, now, now};
    ++c.failures;
    c.lastMs = now;
}

void LoginLimiter::failed(const QString& user, const QString& address) {
    const qint64 now = clock().tickMs();
    // Entries idle this long are past both lock and window, so dropping them changes no answer.
    if (counts_.size() >= kMaxKeys)
        counts_.removeIf(
            [&](const auto& it) { return now - it.value().lastMs > qMax(kWindowMs, kLockMs); });
    count(QStringLiteral("u:") + user, now);
    count(QStringLiteral("a:") + address, now);
}

// The address keeps its count: one good login does not clear failures against other names.
void LoginLimiter::succeeded(const QString& user) {
    counts_.remove(QStringLiteral("u:") + user);
}

}  // namespace zelvar
