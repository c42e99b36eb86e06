#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "service/console_feed.h"
#include "service/console_sessions.h"
#include "service/console_users.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QHttpServerResponse;
class QWebSocket;

namespace zelvar {

class SiteModel;

// The web console: the site as the window shows it (the grid, the summary strip, the event
// log, a terminal's details), in a browser, for a server that runs without a display.
// Served by the server itself with Qt's HTTP server: the page and its script from the
// program's resources, the live feed over a WebSocket (ConsoleFeed).
//
// Only users of the console's users file get in: a login checked off the event loop, a
// session cookie (HttpOnly, SameSite=Strict, Secure over TLS), a bound on failed logins
// per name and per address. Everyone logged in sees; a user with the right "control" may
// also start and stop communication, which the console posts as a request, as the window's
// buttons do.
class WebConsole final : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kCookie = "zelvar_sessao";
    // Logins verified at once, and waiting; beyond them a login is asked to try again.
    static constexpr int kVerifyThreads = 2;
    static constexpr int kMaxVerifying = 8;

    explicit WebConsole(SiteModel& site, QObject* parent = nullptr);
    ~WebConsole() override;

    // The users who may log in. False, with the reason, when the file cannot be read; the
    // good lines count either way.
    bool loadUsers(const QString& path, QString* erro = nullptr);
    void setUsers(const ConsoleUsers& users) { users_ = users; }
    // Reads the users file again (SIGHUP): a user removed, or whose password or rights
    // changed, loses its sessions and its open pages. Says in the log what it read.
    void reloadUsers(const QString& path);
    int userCount() const { return users_.count(); }
    // TLS with this certificate (chain) and key, PEM files. False, with the reason, when
    // they cannot be read or this build has no TLS.
    bool setTls(const QString& certificateFile, const QString& keyFile, QString* erro = nullptr);
    bool tls() const { return tls_; }

    // Listens on `address`:`port` (0: any free port). False, with the reason.
    bool listen(const QHostAddress& address, quint16 port, QString* erro = nullptr);
    quint16 port() const { return port_; }

    ConsoleFeed& feed() { return feed_; }

  signals:
    // A user who may asked to start or stop communication.
    void startRequested(const QString& user);
    void stopRequested(const QString& user);

  private:
    void addRoutes();
    void login(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    QHttpServerResponse loginAnswer(int outcome, const QString& user, const QString& address,
                                    const QString& who);
    QByteArray sessionToken(const QHttpServerRequest& request) const;
    bool sameOrigin(const QByteArray& origin, const QByteArray& host) const;
    QHttpServerResponse redirect(const QByteArray& to) const;
    QHttpServerResponse page(const QString& resource, const QByteArray& type) const;
    QByteArray cookie(const QByteArray& token, bool clear) const;
    void acceptWebSockets();
    void acceptWebSocket(std::unique_ptr<QWebSocket> socket);

    SiteModel& site_;
    std::unique_ptr<QHttpServer> http_;
    ConsoleUsers users_;
    ConsoleSessions sessions_;
    LoginLimiter limiter_;
    ConsoleFeed feed_;
    QThreadPool verifiers_;
    int verifying_ = 0;
    bool tls_ = false;
    QSslConfiguration ssl_;
    quint16 port_ = 0;
};

}  // namespace zelvar
