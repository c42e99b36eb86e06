/*
 * Answers a browser in two ways: HTTP routes for the pages, login and logout, and WebSockets
 * handed to feed_. A login goes from `login` to a password check on verifiers_ and back to
 * `loginAnswer` on the event loop, which opens a session and sends its token as a cookie. Routes,
 * sockets and feed all look that token up in sessions_, and ending a session closes its live pages
 * too. setTls has to come before listen, which chooses the kind of server once.
 */
#include "service/web_console.h"

#include <QFile>
#include <QFutureWatcher>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include "service/console_log.h"
#include "service/http_listen.h"
#include "ui/site_model.h"

namespace zelvar {

namespace {

using Status = QHttpServerResponder::StatusCode;

// What a login came to; the answer is built on the event loop's thread from it.
enum class LoginOutcome { Accepted, WrongPassword, TooManyFailures, Busy, Refused };

QByteArray headerValue(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Every answer: never cached, never framed by another page, scripts only from here.
QHttpServerResponse secured(QHttpServerResponse&& r) {
    r.addHeader("Cache-Control", "no-store");
    r.addHeader("X-Content-Type-Options", "nosniff");
    r.addHeader("X-Frame-Options", "DENY");
    // Same-origin, not no-referrer: under no-referrer a browser sends "Origin: null" with a
    // form, and the login could not tell its own page from another.
    r.addHeader("Referrer-Policy", "same-origin");
    // Without 'unsafe-inline' a browser runs no inline script or style, so the pages need theirs
    // in files of their own, served by the routes below.
    r.addHeader("Content-Security-Policy",
                "default-src 'self'; connect-src 'self'; img-src 'self'; frame-ancestors 'none'; "
                "form-action 'self'");
    return std::move(r);
}

QByteArray cookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        // The '=' is part of the match, so a cookie whose name merely begins with `name` is passed
        // over: in "ab=1; a=2" the name "a" gives "2".
        if (p.startsWith(name + '=')) return p.mid(name.size() + 1);
    }
    return {};
}

// A form's field as sent by the browser (application/x-www-form-urlencoded).
QString formField(const QByteArray& body, const QString& name) {
    QByteArray b = body;
    // Plus signs become spaces before the percent decoding, so an encoded plus survives: "a+b%2Bc"
    // ends as "a b+c".
    b.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(b)).queryItemValue(name, QUrl::FullyDecoded);
}

}  // namespace

WebConsole::WebConsole(SiteModel& site, QObject* parent)
    : QObject(parent), site_(site), http_(std::make_unique<QHttpServer>()), feed_(site) {
    verifiers_.setMaxThreadCount(kVerifyThreads);
    feed_.setSessionCheck(
        [this](const QByteArray& token) { return sessions_.use(token).has_value(); });
    connect(&feed_, &ConsoleFeed::startRequested, this, &WebConsole::startRequested);
    connect(&feed_, &ConsoleFeed::stopRequested, this, &WebConsole::stopRequested);
    addRoutes();
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &WebConsole::acceptWebSockets);
}

WebConsole::~WebConsole() {
    // Blocks until the password checks under way have ended. Their answers are not written from
    // here, since a watcher reports its end through the event loop.
    verifiers_.waitForDone();
}

bool WebConsole::loadUsers(const QString& path, QString* erro) {
    return users_.load(path, erro);
}

void WebConsole::reloadUsers(const QString& path) {
    const ConsoleUsers before = users_;
    QString erro;
    if (!users_.load(path, &erro)) qCWarning(lcConsole, "%s", qUtf8Printable(erro));
    for (const QString& name : before.names()) {
        const auto now = users_.find(name);
        const auto then = before.find(name);
        // `then` has a value because the name came from `before`. `now` may be empty: a removed
        // user falls through to the closing below, like one with a new hash or right.
        if (now && now->hash == then->hash && now->mayControl == then->mayControl) continue;
        for (const QByteArray& token : sessions_.closeUser(name)) feed_.closeSession(token);
    }
    qCInfo(lcConsole, "usuários do console web relidos de %s: %d.", qUtf8Printable(path),
           users_.count());
}

// A failure returns before ssl_ and tls_ are touched, so an earlier good setting stays in force.
// Once it succeeds, `cookie` also marks the session cookie Secure.
bool WebConsole::setTls(const QString& certificateFile, const QString& keyFile, QString* erro) {
    if (!QSslSocket::supportsSsl()) {
        if (erro) *erro = QStringLiteral("esta instalação não tem TLS (OpenSSL).");
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile);
    if (chain.isEmpty()) {
        if (erro) *erro = QStringLiteral("certificado ilegível: %1").arg(certificateFile);
        return false;
    }
    QFile keyFileIn(keyFile);
    if (!keyFileIn.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = QStringLiteral("chave ilegível: %1 (%2)").arg(keyFile, keyFileIn.errorString());
        return false;
    }
    const QByteArray pem = keyFileIn.readAll();
    // QSslKey must be told the algorithm and is null when the text does not fit it, so RSA is
    // tried first and EC next. No passphrase is given, so an encrypted key stays null too.
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec);
    if (key.isNull()) {
        if (erro)
            *erro = QStringLiteral("chave ilegível: %1 (PEM RSA ou EC, sem senha)").arg(keyFile);
        return false;
    }
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setLocalCertificateChain(chain);
    ssl_.setPrivateKey(key);
    ssl_.setProtocol(QSsl::TlsV1_2OrLater);
    tls_ = true;
    return true;
}

bool WebConsole::listen(const QHostAddress& address, quint16 port, QString* erro) {
    std::unique_ptr<QTcpServer> tcp;
    if (tls_) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(ssl_);
        tcp = std::move(ssl);
    } else {
        tcp = std::make_unique<QTcpServer>();
    }
    const auto taken =
        listenHttp(*http_, std::move(tcp), address, port, QStringLiteral("do console web"),
                   QStringLiteral("Não foi possível abrir o console web. "), erro);
    if (!taken) return false;
    port_ = *taken;
    return true;
}

QByteArray WebConsole::sessionToken(const QHttpServerRequest& request) const {
    return cookieValue(headerValue(request, "cookie"), kCookie);
}

// Compares the host and port of the page with those the request was sent to, ignoring case. An
// Origin of "null" parses to no host, so it does not match a Host that names one.
bool WebConsole::sameOrigin(const QByteArray& origin, const QByteArray& host) const {
    // A request without an Origin comes from no other page (a plain navigation, a tool).
    if (origin.isEmpty()) return true;
    const QUrl url(QString::fromUtf8(origin));
    const QString expected = QString::fromUtf8(host);
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const QString actual = url.port(defaultPort) == defaultPort && !expected.contains(u':')
                               ? url.host()
                               : QStringLiteral("%1:%2").arg(url.host()).arg(url.port(defaultPort));
    return actual.compare(expected, Qt::CaseInsensitive) == 0;
}

QByteArray WebConsole::cookie(const QByteArray& token, bool clear) const {
    // Clearing sends the same name and path with an empty value and Max-Age=0; under another path
    // the browser would keep the old cookie.
    QByteArray c = QByteArray(kCookie) + '=' + (clear ? QByteArray() : token) +
                   "; Path=/; HttpOnly; SameSite=Strict";
    if (clear) c += "; Max-Age=0";
    if (tls_) c += "; Secure";
    return c;
}

QHttpServerResponse WebConsole::redirect(const QByteArray& to) const {
    // 303 makes the browser fetch the target with GET, also after the POST of a login or logout.
    QHttpServerResponse r(Status::SeeOther);
    r.setHeader("Location", to);
    return r;
}

QHttpServerResponse WebConsole::page(const QString& resource, const QByteArray& type) const {
    QFile f(QStringLiteral(":/console/") + resource);
    if (!f.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                                   QByteArrayLiteral("Não encontrado.\n"), Status::NotFound);
    return QHttpServerResponse(type, f.readAll());
}

void WebConsole::addRoutes() {
    using Method = QHttpServerRequest::Method;
    http_->route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest& request) {
        if (!sessions_.use(sessionToken(request))) return redirect("/login");
        return page(QStringLiteral("index.html"), "text/html; charset=utf-8");
    });
    http_->route(QStringLiteral("/login"), Method::Get, [this](const QHttpServerRequest& request) {
        if (sessions_.use(sessionToken(request))) return redirect("/");
        return page(QStringLiteral("login.html"), "text/html; charset=utf-8");
    });
    const struct {
        const char* path;
        const char* resource;
        const char* type;
    } assets[] = {{"/console.css", "console.css", "text/css; charset=utf-8"},
                  {"/console.js", "console.js", "text/javascript; charset=utf-8"},
                  {"/login.js", "login.js", "text/javascript; charset=utf-8"},
                  {"/icon.png", "icon.png", "image/png"}};
    for (const auto& a : assets) {
        const QString resource = QString::fromLatin1(a.resource);
        const QByteArray type(a.type);
        // resource and type are captured by value: the handler runs after `a` and the array are
        // gone.
        http_->route(QString::fromLatin1(a.path), Method::Get,
                     [this, resource, type] { return page(resource, type); });
    }
    // The live feed. This HTTP server hands a WebSocket request over once a route took it
    // and wrote nothing: the socket is then checked in acceptWebSocket. Anything else
    // asked here is not a WebSocket.
    http_->route(QStringLiteral("/ao-vivo"), Method::Get,
                 [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     // compare returns 0 for equal texts, so the body runs for what is not a
                     // WebSocket request. A handler that takes the responder bypasses
                     // afterRequest, hence the explicit secured here and in `login`.
                     if (headerValue(request, "upgrade").compare("websocket", Qt::CaseInsensitive))
                         secured(QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                                                     QByteArrayLiteral("Só WebSocket.\n"),
                                                     Status::BadRequest))
                             .write(std::move(responder));
                 });
    // The password is checked on a thread of its own: the answer is written when it is
    // known, on the connection the login came on, if the browser still holds it.
    http_->route(QStringLiteral("/login"), Method::Post,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     login(request, std::move(responder));
                 });
    http_->route(QStringLiteral("/logout"), Method::Post,
                 [this](const QHttpServerRequest& request) {
                     const QByteArray token = sessionToken(request);
                     // The session is read before it is closed, for the user's name in the log.
                     // Closing the feed's side ends the pages open under this token; the cookie is
                     // cleared even when no session was found.
                     if (const auto s = sessions_.use(token)) {
                         qCInfo(lcConsole, "%s saiu.", qUtf8Printable(s->user));
                         sessions_.close(token);
                         feed_.closeSession(token);
                     }
                     QHttpServerResponse r = redirect("/login");
                     r.addHeader("Set-Cookie", cookie({}, true));
                     return r;
                 });
    http_->afterRequest([](QHttpServerResponse&& r) { return secured(std::move(r)); });
}

void WebConsole::login(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const QString user = formField(request.body(), QStringLiteral("usuario")).trimmed();
    const QByteArray password = formField(request.body(), QStringLiteral("senha")).toUtf8();
    const QString address = request.remoteAddress().toString();
    // Names not in the file are not echoed: a password typed into the name's field must
    // not reach the log.
    const bool known = ConsoleUsers::validName(user) && users_.find(user).has_value();
    const QString who =
        known ? QStringLiteral("\"%1\"").arg(user) : QStringLiteral("um nome desconhecido");
    // The responder can only be moved, but `answer` is copied into the watcher's slot, so the
    // copies share it through a pointer. The browser may hang up during the check; the QPointer
    // turns null once its socket is destroyed.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket(pending->socket());
    const auto answer = [this, user, address, who, pending, socket](LoginOutcome outcome) {
        // Settled before the socket is looked at, so a wrong password counts in limiter_ even when
        // the browser has gone. The outcome travels as an int because the header does not know
        // LoginOutcome.
        QHttpServerResponse r = loginAnswer(int(outcome), user, address, who);
        if (socket) secured(std::move(r)).write(std::move(*pending));
    };
    if (!sameOrigin(headerValue(request, "origin"), headerValue(request, "host"))) {
        qCWarning(lcConsole, "login de outra origem recusado (%s).", qUtf8Printable(address));
        return answer(LoginOutcome::Refused);
    }
    if (!limiter_.allowed(user, address)) return answer(LoginOutcome::TooManyFailures);
    // Running and waiting checks count together: with two threads and a bound of eight, two run,
    // six wait and a ninth login is told to try again. The counter needs no lock, as it goes up
    // and down on this object's thread.
    if (verifying_ >= kMaxVerifying) return answer(LoginOutcome::Busy);
    ++verifying_;
    auto* watcher = new QFutureWatcher<LoginOutcome>(this);
    connect(watcher, &QFutureWatcher<LoginOutcome>::finished, this, [this, watcher, answer] {
        --verifying_;
        answer(watcher->result());
        watcher->deleteLater();
    });
    // The pool thread works on its own copies of the users, the name and the password, so
    // reloadUsers may change users_ meanwhile.
    watcher->setFuture(QtConcurrent::run(&verifiers_, [users = users_, user, password] {
        return users.verify(user, password) ? LoginOutcome::Accepted : LoginOutcome::WrongPassword;
    }));
}

QHttpServerResponse WebConsole::loginAnswer(int outcome, const QString& user,
                                            const QString& address, const QString& who) {
    switch (LoginOutcome(outcome)) {
        case LoginOutcome::Accepted: {
            limiter_.succeeded(user);
            const auto u = users_.find(user);
            // The right to control is fixed in the session here, which is why reloadUsers closes
            // the sessions of a user whose right changed.
            const QByteArray token = sessions_.open(user, u && u->mayControl);
            qCInfo(lcConsole, "%s entrou de %s.", qUtf8Printable(user), qUtf8Printable(address));
            QHttpServerResponse r = redirect("/");
            r.addHeader("Set-Cookie", cookie(token, false));
            return r;
        }
        case LoginOutcome::WrongPassword:
            // The limiter is given the name as typed, while the log gets `who`, which hides
            // unknown names. The other refusals are not counted, as no password was found wrong.
            limiter_.failed(user, address);
            qCWarning(lcConsole, "login recusado para %s de %s.", qUtf8Printable(who),
                      qUtf8Printable(address));
            return redirect("/login?erro=senha");
        case LoginOutcome::TooManyFailures:
            qCWarning(lcConsole, "login de %s a partir de %s bloqueado por tentativas demais.",
                      qUtf8Printable(who), qUtf8Printable(address));
            return redirect("/login?erro=bloqueado");
        case LoginOutcome::Busy:
            return redirect("/login?erro=ocupado");
        case LoginOutcome::Refused:
            break;
    }
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                               QByteArrayLiteral("Pedido de outra origem recusado.\n"),
                               Status::Forbidden);
}

void WebConsole::acceptWebSockets() {
    // One signal may stand for several waiting sockets, so the queue is emptied.
    while (http_->hasPendingWebSocketConnections())
        acceptWebSocket(http_->nextPendingWebSocketConnection());
}

void WebConsole::acceptWebSocket(std::unique_ptr<QWebSocket> socket) {
    if (!socket) return;
    const QNetworkRequest request = socket->request();
    const QByteArray token = cookieValue(request.rawHeader("Cookie"), kCookie);
    const std::optional<ConsoleSessions::Session> session = sessions_.use(token);
    const QString address = socket->peerAddress().toString();
    // The closing handshake needs the socket after this call, so it is released to deleteLater
    // instead of being destroyed on return. `socket` is empty afterwards, so the callers return at
    // once.
    const auto refuse = [&](const char* why) {
        qCWarning(lcConsole, "conexão ao vivo de %s recusada: %s.", qUtf8Printable(address), why);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromUtf8(why));
        socket.release()->deleteLater();
    };
    if (request.url().path() != QLatin1String("/ao-vivo")) return refuse("caminho desconhecido");
    if (!session) return refuse("sem sessão");
    // A page of another site cannot use the session: the browser says where it comes from.
    if (!sameOrigin(socket->origin().toUtf8(), request.rawHeader("Host")))
        return refuse("outra origem");
    // The token goes along with the viewer; it is the key that logout and reloadUsers pass to
    // closeSession.
    feed_.addClient(std::move(socket),
                    ConsoleFeed::Viewer{session->user, session->mayControl, token});
}

}  // namespace zelvar
