#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace zelvar {

// The web console's sessions: a random token per login, carried in a cookie, valid until
// the user logs out or leaves it unused for `idleMs` (and never beyond `lifetimeMs` from
// the login). Time is the process clock's tick. Tokens are never logged.
class ConsoleSessions {
  public:
    struct Session {
        QString user;
        bool mayControl = false;
        qint64 createdMs = 0;
        qint64 lastUseMs = 0;
    };

    static constexpr qint64 kIdleMs = 8LL * 3600 * 1000;
    static constexpr qint64 kLifetimeMs = 24LL * 3600 * 1000;
    static constexpr int kMaxSessions = 256;

    // A new session; its token (64 hex digits from the system's random source).
    QByteArray open(const QString& user, bool mayControl);
    // The session of `token`, its last use moved to now; empty when unknown or expired.
    std::optional<Session> use(const QByteArray& token);
    void close(const QByteArray& token);
    // Ends every session of `user` (its password changed, it was removed); their tokens.
    QList<QByteArray> closeUser(const QString& user);
    int count() const { return int(sessions_.size()); }

  private:
    void dropExpired(qint64 now);

    QHash<QByteArray, Session> sessions_;
};

// Failed logins, counted per user name and per address: after `kMaxFailures` within
// `kWindowMs`, that name (or address) is refused without a look at the password until
// `kLockMs` have passed since the last failure. A good login clears its name's count.
class LoginLimiter {
  public:
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kWindowMs = 15LL * 60 * 1000;
    static constexpr qint64 kLockMs = 5LL * 60 * 1000;
    static constexpr int kMaxKeys = 4096;

    // True when a login for `user` from `address` may be tried now.
    bool allowed(const QString& user, const QString& address) const;
    void failed(const QString& user, const QString& address);
    void succeeded(const QString& user);

  private:
    struct Count {
        int failures = 0;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
    };
    bool locked(const QString& key, qint64 now) const;
    void count(const QString& key, qint64 now);

    QHash<QString, Count> counts_;
};

}  // namespace zelvar
