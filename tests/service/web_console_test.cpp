// The web console over real loopback sockets: pages and logins over HTTP (redirects, the
// session cookie's flags, the answer headers, refusals), and the live feed over a real
// WebSocket (the whole site first, then only the rows that changed; refused without a
// session or from another site; start and stop only for a user who may; a page that does
// not read let go while the others keep their feed).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/terminal_table.h"
#include "protocol/resultado.h"
#include "service/console_sessions.h"
#include "service/web_console.h"
#include "support/event_loop.h"
#include "ui/site_model.h"

namespace zelvar::test {
namespace {

// Drives a WebConsole that listens on loopback inside the test process, using a small hand-written
// HTTP client and real WebSocket clients. Client and server share one event loop, so a test has to
// wait through waitFor() or settle() for anything to travel between them. Tests change the
// TerminalTable or the EventLog behind the SiteModel, call push() on the console's feed and then
// look at the messages a Page has collected. Sessions start with a login, whose cookie value is
// handed to later requests and pages. A status of 0 stands for a request that got no HTTP answer.
struct Answer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Returns the first match, ignoring case as HTTP header names do. A missing header gives an
    // empty value, which is how the tests assert that no cookie was set.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

// One request on a connection of its own; empty status when nothing answers.
// Over TLS when `tls` is given (the client's configuration: the CA to trust).
Answer http(quint16 port, const QByteArray& method, const QByteArray& path,
            const QByteArray& cookie = {}, const QByteArray& body = {},
            const QByteArray& origin = {}, const QSslConfiguration* tls = nullptr) {
    QSslSocket s;
    if (tls) {
        s.setSslConfiguration(*tls);
        // The name the certificate is checked against. The TLS test makes its certificate for this
        // same address.
        s.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // Becomes true only after the handshake, so a certificate that is not accepted ends here
        // with status 0.
        if (!waitFor([&] { return s.isEncrypted(); })) return {};
    } else {
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; })) return {};
    }
    QByteArray req = method + ' ' + path +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nConnection: close\r\n";
    // Callers pass only the session token; the cookie's name is added here.
    if (!cookie.isEmpty())
        req += "Cookie: " + QByteArray(WebConsole::kCookie) + '=' + cookie + "\r\n";
    if (!origin.isEmpty()) req += "Origin: " + origin + "\r\n";
    // A request without a body, such as the logout POST, carries no length or type header.
    if (!body.isEmpty())
        req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n";
    s.write(req + "\r\n" + body);
    QByteArray reply;
    Answer a;
    // Runs until the answer is complete, the connection closes before a full head, or waitFor()
    // gives up. Its result is not used: the code below parses whatever has arrived, and without a
    // full head it returns status 0.
    waitFor([&] {
        reply += s.readAll();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        // Closed without an answer: nothing more will come.
        if (end < 0) return s.state() == QAbstractSocket::UnconnectedState;
        const QList<QByteArray> lines = reply.left(end).split('\n');
        // Stays 0 when the answer names no length; such an answer counts as complete once its
        // headers are in.
        qsizetype length = 0;
        for (const QByteArray& l : lines.mid(1)) {
            const qsizetype colon = l.indexOf(':');
            if (colon > 0 && l.left(colon).trimmed().toLower() == "content-length")
                length = l.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 120 bytes and a Content-Length of
        // 50, the answer is complete at 174 bytes.
        return reply.size() >= end + 4 + length;
    });
    const qsizetype end = reply.indexOf("\r\n\r\n");
    if (end < 0) return a;
    const QList<QByteArray> lines = reply.left(end).split('\n');
    // "HTTP/1.1 303 See Other" splits into parts of which the second is "303". A malformed line
    // gives an empty part and so 0.
    a.status = lines[0].split(' ').value(1).toInt();
    for (const QByteArray& l : lines.mid(1)) {
        const qsizetype colon = l.indexOf(':');
        // Splits at the first colon only, so a value that contains colons stays whole. Splitting
        // on '\n' left a '\r' at the end of each line, which trimmed() removes.
        if (colon > 0) a.headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
    }
    a.body = reply.mid(end + 4);
    return a;
}

// The users, hashed once for every test (a hash takes a noticeable fraction of a second).
const ConsoleUsers& users() {
    // Filled on the first call and shared from then on. It is const, so a test that needs other
    // users works on a copy.
    static const ConsoleUsers u = [] {
        ConsoleUsers x;
        // The last argument is the right to start and stop communication: ana has it and bia does
        // not. The passwords follow the pattern session() relies on.
        x.set(QStringLiteral("ana"), "senha-da-ana", true);
        x.set(QStringLiteral("bia"), "senha-da-bia", false);
        return x;
    }();
    return u;
}

TerminalTable::Row terminal(int n, const char* estado) {
    TerminalTable::Row r;
    r.codTerminal = n;
    r.modeloTerminal = QStringLiteral("Orbita");
    r.descricao = QStringLiteral("Catraca %1").arg(n);
    r.localizacao = QStringLiteral("Portaria");
    r.online = true;
    // Raw version text as a terminal row holds it; the feed test expects the model to shorten it
    // to "Vexa 5.1.0 · Bio 2.0 (MDB01)".
    r.versao = QStringLiteral("Versao Vexa : 5.1.0 Versão Bio : 2.0 - Modelo : MDB01");
    r.estado = QLatin1String(estado);
    return r;
}

// Every message a page got, decoded.
struct Page {
    std::unique_ptr<QWebSocket> socket;
    std::vector<QJsonObject> messages;
    // -1 means that the page has not been closed; real WebSocket close codes start at 1000.
    int closeCode = -1;

    Page(quint16 port, const QByteArray& cookie, const QString& origin,
         const QSslConfiguration* tls = nullptr) {
        socket = std::make_unique<QWebSocket>(origin);
        if (tls) socket->setSslConfiguration(*tls);
        // The feed's messages are collected from binary frames only. Both handlers capture this,
        // so a Page has to stay where it was constructed.
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& m) {
                             messages.push_back(QJsonDocument::fromJson(m).object());
                         });
        QObject::connect(socket.get(), &QWebSocket::disconnected,
                         [this] { closeCode = socket->closeCode(); });
        QNetworkRequest req(QUrl(QStringLiteral("%1://127.0.0.1:%2/ao-vivo")
                                     .arg(tls ? QStringLiteral("wss") : QStringLiteral("ws"))
                                     .arg(port)));
        if (!cookie.isEmpty())
            req.setRawHeader("Cookie", QByteArray(WebConsole::kCookie) + '=' + cookie);
        // Returns before the connection is made. Tests wait for a first message or for closeCode
        // to learn whether the page was accepted.
        socket->open(req);
    }
    void send(const QJsonObject& o) {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson()));
    }
};

class WebConsoleTest : public ::testing::Test {
  protected:
    // The application first: the site's timers need it.
    struct App {
        // Members are constructed in declaration order, before SetUp() runs, so calling
        // ensureApp() from SetUp() would be too late for the site and console declared below.
        App() { ensureApp(); }
    } app;

    void SetUp() override {
        table.setRows({terminal(1, "ESTADO_POLLING"), terminal(2, "ESTADO_POLLING"),
                       terminal(3, "ESTADO_MONITORAR_GIRO_CATRACA")});
        // Without this the rows would read "Parado" instead of the state of each terminal.
        site.setCommunicating(true);
        site.refresh();
        console.setUsers(users());
        QString erro;
        // Port 0 lets the system choose a free port. The real number is read back afterwards, and
        // origin is built from it because the console compares a page's origin with its own.
        ASSERT_TRUE(console.listen(QHostAddress::LocalHost, 0, &erro)) << erro.toStdString();
        port = console.port();
        origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // The handler is a plain function pointer and cannot capture the fixture, so it writes to
        // the static list behind logged(). That list outlives each test and is therefore cleared
        // here.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { logged().append(m); });
        logged().clear();
    }
    // Puts the earlier handler back, so messages logged after this test no longer go to the list.
    void TearDown() override { qInstallMessageHandler(previous); }

    static QStringList& logged() {
        static QStringList l;
        return l;
    }

    // A login's answer.
    Answer login(const QByteArray& user, const QByteArray& password, const QByteArray& from = {}) {
        // The form is joined without percent-encoding, so user and password must not contain
        // characters such as '&', '=' or '%'. An empty from sends no Origin header at all.
        return http(port, "POST", "/login", {}, "usuario=" + user + "&senha=" + password, from);
    }
    // The session of a good login.
    QByteArray session(const QByteArray& user) {
        const Answer a = login(user, "senha-da-" + user);
        const QByteArray c = a.header("Set-Cookie");
        // Takes the 64 characters after the first '=', which is the token without the cookie's
        // attributes. A refused login sets no cookie, so the result is then empty.
        return c.mid(c.indexOf('=') + 1, 64);
    }

    EventLog log;
    TerminalTable table;
    // Holds on to the table and the log, as the console does to the site, so this declaration
    // order also makes them go away in the reverse order.
    SiteModel site{table, log};
    WebConsole console{site};
    quint16 port = 0;
    QString origin;
    QtMessageHandler previous = nullptr;
};

TEST_F(WebConsoleTest, APageWithoutASessionGoesToTheLoginAndALoginSetsAStrictCookie) {
    Answer a = http(port, "GET", "/");
    EXPECT_EQ(a.status, 303);
    EXPECT_EQ(a.header("Location"), "/login");
    a = http(port, "GET", "/login");
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(a.body.contains("name=\"senha\""));
    EXPECT_EQ(a.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    EXPECT_TRUE(a.header("Content-Security-Policy").contains("default-src 'self'"));

    a = login("ana", "errada");
    EXPECT_EQ(a.status, 303);
    // A wrong password is answered with a redirect back to the form and a reason in the query, not
    // with an error status.
    EXPECT_EQ(a.header("Location"), "/login?erro=senha");
    EXPECT_TRUE(a.header("Set-Cookie").isEmpty());

    a = login("ana", "senha-da-ana");
    EXPECT_EQ(a.status, 303);
    EXPECT_EQ(a.header("Location"), "/");
    const QByteArray cookie = a.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith(QByteArray(WebConsole::kCookie) + '=')) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("; HttpOnly")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("; SameSite=Strict")) << cookie.toStdString();
    EXPECT_FALSE(cookie.contains("Secure")) << "plain HTTP";
    const QByteArray token = cookie.mid(cookie.indexOf('=') + 1, 64);
    a = http(port, "GET", "/", token);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.contains("console.js"));
    // An unknown token is treated like no token: the request is redirected to the login.
    EXPECT_EQ(http(port, "GET", "/", "0000").status, 303);

    // The log says who came and who was refused; never a password, a token, or a name
    // that is not a user's (a password typed in the wrong box).
    login("senha-no-nome", "x");
    const QString all = logged().join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("ana entrou de 127.0.0.1"))) << all.toStdString();
    // The name may appear here because ana is a user; the name tried just above is not one and
    // must stay out of the log.
    EXPECT_TRUE(all.contains(QStringLiteral("login recusado para \"ana\""))) << all.toStdString();
    for (const char* secret : {"senha-da-ana", "errada", "senha-no-nome"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
    EXPECT_FALSE(all.contains(QString::fromLatin1(token)));
}

TEST_F(WebConsoleTest, FailedLoginsLockTheNameUntilTheLockHasPassed) {
    // Time moves only when the test advances it, so the lock can run out without a real wait.
    ManualClock relogio;
    ScopedClock usar(relogio);
    // Every failure up to the limit still gets the ordinary answer; the lock shows on the attempt
    // after them.
    for (int i = 0; i < LoginLimiter::kMaxFailures; ++i)
        EXPECT_EQ(login("ana", "errada").header("Location"), "/login?erro=senha");
    // Now even the right password is not looked at.
    EXPECT_EQ(login("ana", "senha-da-ana").header("Location"), "/login?erro=bloqueado");
    // Advancing by exactly kLockMs is enough, so the lock is already over at its last millisecond.
    relogio.advanceMs(LoginLimiter::kLockMs);
    EXPECT_EQ(login("ana", "senha-da-ana").header("Location"), "/");
}

TEST_F(WebConsoleTest, ALoginSentByAPageOfAnotherSiteIsRefused) {
    // The password is right in both calls, so only the Origin header can cause the 403. Logins
    // elsewhere in these tests send no Origin and are accepted.
    EXPECT_EQ(login("ana", "senha-da-ana", "http://evil.example").status, 403);
    EXPECT_EQ(login("ana", "senha-da-ana", origin.toUtf8()).status, 303);
}

TEST_F(WebConsoleTest, TheFeedSendsTheWholeSiteThenOnlyTheRowsThatChanged) {
    Page page(port, session("ana"), origin);
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty(); }));
    const QJsonObject first = page.messages[0];
    EXPECT_EQ(first["type"].toString(), "snapshot");
    EXPECT_EQ(first["user"].toString(), "ana");
    EXPECT_TRUE(first["mayControl"].toBool());
    EXPECT_EQ(first["columns"].toArray().size(), TerminalTable::ColCount);
    EXPECT_EQ(first["columns"].toArray()[6].toString(), "Estado");
    const QJsonArray rows = first["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    // The window's own words, from the same model.
    for (int r = 0; r < 3; ++r) {
        // The feed must agree with the model's own texts. The literal checks after the loop make
        // sure that the two do not merely agree on something wrong.
        const RowTexts t = site.rowTexts(r);
        EXPECT_EQ(rows[r]["state"].toString(), t.state);
        EXPECT_EQ(rows[r]["firmware"].toString(), t.firmware);
    }
    EXPECT_EQ(rows[2]["state"].toString(), "Liberado, aguardando giro");
    EXPECT_EQ(rows[0]["firmware"].toString(), "Vexa 5.1.0 · Bio 2.0 (MDB01)");
    EXPECT_EQ(first["summary"]["terminals"].toString(), "Terminais on-line: 3 de 3");

    // Three changes to terminal 2 between two pushes: one message, one row, the last word.
    page.messages.clear();
    table.setEstado(2, QStringLiteral("ESTADO_VALIDAR_ACESSO"));
    table.setUltimoEvento(2, QStringLiteral("ACESSO LIBERADO"), RESULTADO_LIBERADO);
    table.setUltimoEvento(2, QStringLiteral("NAO CADASTRADO"), 3);
    // Pushes at a moment the test chooses, so the three changes above fall into one push.
    console.feed().push();
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty(); }));
    // Gives a surplus second message time to arrive; without this pause the size check could pass
    // too early.
    settle();
    ASSERT_EQ(page.messages.size(), 1u);
    const QJsonArray changed = page.messages[0]["rows"].toArray();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0]["number"].toInt(), 2);
    EXPECT_EQ(changed[0]["state"].toString(), "Validando acesso");
    EXPECT_EQ(changed[0]["lastEvent"].toString(), "NAO CADASTRADO");
    EXPECT_TRUE(changed[0]["marks"].toArray().contains(QStringLiteral("refused")));

    // Nothing changed, nothing sent; stopping changes every row's words.
    page.messages.clear();
    console.feed().push();
    settle();
    EXPECT_TRUE(page.messages.empty());
    site.setCommunicating(false);
    console.feed().push();
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty(); }));
    const QJsonObject stopped = page.messages[0];
    // The default of true makes a message that lacks the field fail as well.
    EXPECT_FALSE(stopped["communicating"].toBool(true));
    ASSERT_EQ(stopped["rows"].toArray().size(), 3);
    for (const QJsonValue& r : stopped["rows"].toArray())
        EXPECT_EQ(r.toObject()["state"].toString(), "Parado");

    // A terminal's details, asked by its number.
    page.messages.clear();
    log.info(lcMachine(), QStringLiteral("Vexa 2: leitura do crachá 1001"));
    // Terminal 21 begins with the same digit as terminal 2, so a plain search for "Vexa 2" would
    // return both lines. Exactly one is expected.
    log.info(lcMachine(), QStringLiteral("Vexa 21: outro terminal"));
    page.send({{"type", "detail"}, {"number", 2}});
    // Other kinds of message may arrive before the answer, so it is looked for by its type and not
    // by its position.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : page.messages)
            if (m["type"] == QStringLiteral("detail")) return true;
        return false;
    }));
    for (const auto& m : page.messages) {
        if (m["type"] != QStringLiteral("detail")) continue;
        EXPECT_EQ(m["title"].toString(), "Terminal 2 - Catraca 2");
        const QJsonArray lines = m["lines"].toArray();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].toString().endsWith("Vexa 2: leitura do crachá 1001"));
    }
}

TEST_F(WebConsoleTest, TheFeedIsRefusedWithoutASessionOrToAPageOfAnotherSite) {
    // A valid session, so the refusal in the "another site" case can only come from the origin.
    const QByteArray good = session("bia");
    struct Case {
        const char* what;
        QByteArray cookie;
        QString origin;
    };
    const std::vector<Case> cases = {
        {"no cookie", {}, origin},
        {"an unknown session", QByteArray(64, 'a'), origin},
        {"another site", good, QStringLiteral("http://evil.example")},
    };
    for (const Case& c : cases) {
        Page page(port, c.cookie, c.origin);
        ASSERT_TRUE(waitFor([&] { return page.closeCode != -1; })) << c.what;
        // The refusal arrives as a WebSocket close code, so the page can tell it from a lost
        // connection.
        EXPECT_EQ(page.closeCode, QWebSocketProtocol::CloseCodePolicyViolated) << c.what;
        EXPECT_TRUE(page.messages.empty()) << c.what;
    }
    EXPECT_EQ(console.feed().clientCount(), 0);
}

TEST_F(WebConsoleTest, OnlyAUserWhoMayStartsAndStopsCommunication) {
    QStringList starts;
    QStringList stops;
    // The console only emits a signal with the user's name; the test records these names to see
    // who got through.
    QObject::connect(&console, &WebConsole::startRequested,
                     [&](const QString& who) { starts << who; });
    QObject::connect(&console, &WebConsole::stopRequested,
                     [&](const QString& who) { stops << who; });
    Page bia(port, session("bia"), origin);
    Page ana(port, session("ana"), origin);
    ASSERT_TRUE(waitFor([&] { return !bia.messages.empty() && !ana.messages.empty(); }));
    EXPECT_FALSE(bia.messages[0]["mayControl"].toBool(true));
    // Bia's two requests are sent before Ana's. Once Ana's stop has arrived and settle() has
    // passed, anything accepted from Bia would show in the lists.
    bia.send({{"type", "stop"}});
    bia.send({{"type", "start"}});
    ana.send({{"type", "stop"}});
    ASSERT_TRUE(waitFor([&] { return stops.size() == 1; }));
    settle();
    EXPECT_EQ(starts.size(), 0);
    EXPECT_EQ(stops[0], "ana");
    EXPECT_TRUE(logged().join(u'\n').contains(QStringLiteral("bia não pode iniciar nem parar")));
}

TEST_F(WebConsoleTest, LoggingOutEndsTheSessionAndClosesItsPages) {
    const QByteArray token = session("ana");
    Page page(port, token, origin);
    // A second login of the same user gives a session of its own, which the logout below must
    // leave alone.
    Page other(port, session("ana"), origin);
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty() && !other.messages.empty(); }));
    const Answer a = http(port, "POST", "/logout", token);
    EXPECT_EQ(a.status, 303);
    EXPECT_EQ(a.header("Location"), "/login");
    // Max-Age=0 makes the browser drop the cookie at once.
    EXPECT_TRUE(a.header("Set-Cookie").contains("Max-Age=0"));
    ASSERT_TRUE(waitFor([&] { return page.closeCode != -1; }));
    // The old token is sent again on purpose: the session has to be gone on the server, not just
    // forgotten by the browser.
    EXPECT_EQ(http(port, "GET", "/", token).status, 303);
    // Another login of the same user goes on.
    EXPECT_EQ(console.feed().clientCount(), 1);
    EXPECT_EQ(other.closeCode, -1);
}

TEST_F(WebConsoleTest, ReadingTheUsersAgainEndsTheSessionsOfThoseWhoChanged) {
    const QByteArray ana = session("ana");
    const QByteArray bia = session("bia");
    Page anaPage(port, ana, origin);
    Page biaPage(port, bia, origin);
    ASSERT_TRUE(waitFor([&] { return !anaPage.messages.empty() && !biaPage.messages.empty(); }));
    // Ana gets a new password; Bia stays as she was.
    QTemporaryDir dir;
    // A copy, because users() is shared by all the tests.
    ConsoleUsers changed = users();
    changed.set(QStringLiteral("ana"), "nova-senha", true);
    ASSERT_TRUE(changed.save(ConsoleUsers::pathIn(dir.path())));
    // Only the user whose entry differs from the one in use loses her sessions. Bia's entry is
    // unchanged in the file, so her page and token go on.
    console.reloadUsers(ConsoleUsers::pathIn(dir.path()));
    ASSERT_TRUE(waitFor([&] { return anaPage.closeCode != -1; }));
    EXPECT_EQ(http(port, "GET", "/", ana).status, 303);
    EXPECT_EQ(http(port, "GET", "/", bia).status, 200);
    EXPECT_EQ(biaPage.closeCode, -1);
    EXPECT_EQ(login("ana", "senha-da-ana").header("Location"), "/login?erro=senha");
    EXPECT_EQ(login("ana", "nova-senha").header("Location"), "/");
}

TEST_F(WebConsoleTest, AnOpenPageKeepsItsSessionInUseUpToTheSessionsLifetime) {
    ManualClock relogio;
    ScopedClock usar(relogio);
    Page page(port, session("ana"), origin);
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty(); }));
    // Watched all day: past the idle time, still open.
    for (qint64 t = 0; t + ConsoleSessions::kIdleMs / 2 < ConsoleSessions::kLifetimeMs;
         t += ConsoleSessions::kIdleMs / 2) {
        // Steps of half the idle time keep each gap between checks shorter than the idle limit.
        // With an idle time of 60 and a lifetime of 480, for example, the loop makes 15 steps of
        // 30 and stops at 450, still inside the lifetime.
        relogio.advanceMs(ConsoleSessions::kIdleMs / 2);
        console.feed().checkSessions();
    }
    settle();
    EXPECT_EQ(page.closeCode, -1);
    EXPECT_EQ(console.feed().clientCount(), 1);
    // Not beyond the lifetime: the page is closed and goes to the login.
    relogio.advanceMs(ConsoleSessions::kIdleMs / 2 + 1);
    // The last step is shorter than the idle time, so it is the lifetime that ends the session. In
    // the same example, 450 + 31 = 481 is past 480.
    console.feed().checkSessions();
    ASSERT_TRUE(waitFor([&] { return page.closeCode != -1; }));
    EXPECT_EQ(page.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(console.feed().clientCount(), 0);
}

TEST_F(WebConsoleTest, APageThatDoesNotReadIsLetGoAndTheOthersKeepTheirFeed) {
    const QByteArray token = session("ana");
    Page reader(port, token, origin);
    // A page that opens its feed and then reads nothing more.
    // A page that opens its feed and then reads nothing more: a plain socket with a small
    // receive buffer, so the kernel holds little of what is sent to it.
    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    // A kernel socket is used because a QWebSocket would go on reading whenever the event loop
    // runs.
    ASSERT_GE(stuck, 0);
    // Closes the descriptor on every way out, including the early return of a failed ASSERT.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{stuck};
    // Set before connect(), because the receive window is agreed while the connection is being
    // made.
    const int small = 4096;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This blocking call returns although the server shares the thread: the kernel completes the
    // connection for a listening socket before the application accepts it.
    ASSERT_EQ(::connect(stuck, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // The upgrade request is written by hand, with a valid origin and session, so that the console
    // accepts this socket as an ordinary page. The answer is never read.
    const QByteArray handshake =
        "GET /ao-vivo HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
        origin.toUtf8() + "\r\nCookie: " + WebConsole::kCookie + "=" + token + "\r\n\r\n";
    ASSERT_EQ(::send(stuck, handshake.constData(), size_t(handshake.size()), 0),
              ssize_t(handshake.size()));
    ASSERT_TRUE(waitFor([&] { return console.feed().clientCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !reader.messages.empty(); }));

    // Big messages, each sent once the reading page took the one before: that page never
    // falls behind, the other only does.
    const QString longLine(1000, u'x');
    // Lets the first round through, when there is no earlier message for the reader to have
    // received.
    bool sent = false;
    ASSERT_TRUE(waitFor(
        [&] {
            // The way out: one of the two pages has been dropped. The assertion after the loop
            // makes sure that it was not the reader.
            if (console.feed().clientCount() < 2) return true;
            // Waits until the reader has the previous push. Pushing without this pause could make
            // the reader fall behind as well.
            if (sent && reader.messages.empty()) return false;
            reader.messages.clear();
            // Fills one push up to its line limit with 1000-character lines, so the unread data
            // piles up within few rounds.
            for (int i = 0; i < ConsoleFeed::kMaxLogLinesPerPush; ++i)
                log.info(lcMachine(), longLine);
            console.feed().push();
            sent = true;
            return false;
        },
        60000))
        << "the stuck page is still fed";
    ASSERT_EQ(console.feed().clientCount(), 1) << "the reading page was let go too";
    EXPECT_TRUE(logged().join(u'\n').contains(QStringLiteral("página de ana atrasada")));
    // The reading page still gets what changes.
    table.setEstado(1, QStringLiteral("ESTADO_VALIDAR_ACESSO"));
    console.feed().push();
    // Log messages from the last round may still be on their way, so the wait looks for one that
    // carries rows.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : reader.messages)
            if (m.contains("rows")) return true;
        return false;
    }));
    EXPECT_EQ(reader.closeCode, -1);
}

// With the site's certificate the console speaks HTTPS only, its cookie is Secure, and the
// live feed runs over TLS too.
TEST_F(WebConsoleTest, WithACertificateTheConsoleSpeaksHttpsOnly) {
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("console.crt"));
    const QString key = dir.filePath(QStringLiteral("console.key"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        << "openssl (scripts/install-deps.sh installs it): "
        << openssl.readAllStandardError().toStdString();

    QString erro;
    EventLog tlsLog;
    TerminalTable tlsTable;
    // A separate site and console, since the fixture's own console is already listening without
    // TLS.
    SiteModel tlsSite(tlsTable, tlsLog);
    WebConsole secure(tlsSite);
    // A key file that does not exist is refused with a reason, and the same console still accepts
    // a good pair afterwards.
    EXPECT_FALSE(secure.setTls(cert, dir.filePath(QStringLiteral("nenhuma.key")), &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("chave ilegível"))) << erro.toStdString();
    ASSERT_TRUE(secure.setTls(cert, key, &erro)) << erro.toStdString();
    secure.setUsers(users());
    ASSERT_TRUE(secure.listen(QHostAddress::LocalHost, 0, &erro)) << erro.toStdString();
    const quint16 p = secure.port();

    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.setCaCertificates(QSslCertificate::fromPath(cert));
    EXPECT_EQ(http(p, "GET", "/login", {}, {}, {}, &client).status, 200);
    const Answer a = http(p, "POST", "/login", {}, "usuario=ana&senha=senha-da-ana", {}, &client);
    EXPECT_EQ(a.status, 303);
    const QByteArray cookie = a.header("Set-Cookie");
    EXPECT_TRUE(cookie.contains("; Secure")) << cookie.toStdString();
    // Plain HTTP gets no page.
    EXPECT_EQ(http(p, "GET", "/login").status, 0);

    // The origin has to name https here, matching the scheme the console now serves.
    Page page(p, cookie.mid(cookie.indexOf('=') + 1, 64),
              QStringLiteral("https://127.0.0.1:%1").arg(p), &client);
    ASSERT_TRUE(waitFor([&] { return !page.messages.empty(); }));
    EXPECT_EQ(page.messages[0]["type"].toString(), "snapshot");
}

}  // namespace
}  // namespace zelvar::test
