// The real programs as an operator and the service manager meet them: a port the server
// cannot open ends its start with one line and its own exit code; a restart of
// communication that cannot open the terminal port is said on the status channel and
// leaves communication stopped; --screenshot draws the window and ends; SIGTERM and
// SIGINT end a server with a window without a question; every program says its version
// and shares the exit codes of a good, a failed and a wrong command line.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <vector>

#include "common/command_line.h"
#include "common/win1252.h"
#include "support/event_loop.h"
#include "support/paths.h"
#include "support/server_ports.h"
#include "support/server_process.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

constexpr int kBoundMs = ServerProcess::kBoundMs;
constexpr int kExitPortUnavailable = 5;

// The body of GET PATH on loopback, empty when nothing answers.
QByteArray httpGet(quint16 port, const char* path) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000)) return {};
    s.write(QByteArray("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (s.waitForReadyRead(2000)) reply += s.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// A site of its own: the demo database with private ports, and a home that points at it.
struct Site {
    TestDatabase db{TestDatabase::Content::Demo};
    quint16 terminalPort = freeLoopbackPort();
    quint16 commandPort = freeLoopbackPort();
    quint16 healthPort = freeLoopbackPort();

    bool prepare() {
        if (!db.isValid() || !setServerPorts(db.open(), terminalPort, commandPort)) return false;
        db.open().close();  // the server process opens the file alone
        return true;
    }
    // A fresh home folder with Portix.ini and the server's own settings `ownIni`.
    bool makeHome(const QTemporaryDir& home, const QByteArray& ownIni) const {
        QFile portix(QDir(home.path()).filePath("Portix.ini"));
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        return portix.open(QIODevice::WriteOnly) &&
               portix.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n") > 0 &&
               own.open(QIODevice::WriteOnly) && own.write(ownIni) >= 0;
    }
};

// Until the server answers GET /health, while it runs.
bool serves(ServerProcess& server, quint16 healthPort) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kBoundMs && server.process().state() == QProcess::Running) {
        if (!httpGet(healthPort, "/health").isEmpty()) return true;
        server.process().waitForReadyRead(100);
    }
    return false;
}

TEST(ServerProcess, APortThatDoesNotOpenEndsTheStartWithOneLineAndItsExitCode) {
    ensureApp();
    Site site;
    ASSERT_TRUE(site.prepare()) << site.db.error().toStdString();
    enum class Taken { None, Terminals, Commands, Health };
    struct Case {
        const char* name;
        Taken taken;
        QByteArray ownIni;
        QStringList args;
        QString line;  // the one line that says it
    };
    const QByteArray health = "[Health]\nPort=" + QByteArray::number(site.healthPort) + "\n";
    const std::vector<Case> cases = {
        {"terminal port taken, communication started at once",
         Taken::Terminals,
         health,
         {"--headless", "--start"},
         QStringLiteral("Não foi possível abrir a porta de comunicação ! Porta dos terminais %1 "
                        "em todos os endereços: já está em uso por outro programa.")
             .arg(site.terminalPort)},
        {"terminal port taken on the address of [Link] ListenAddress",
         Taken::Terminals,
         health + "[Link]\nListenAddress=127.0.0.1\n",
         {"--headless", "--start"},
         QStringLiteral("Porta dos terminais %1 em 127.0.0.1: já está em uso por outro programa.")
             .arg(site.terminalPort)},
        {"command port taken",
         Taken::Commands,
         health,
         {"--headless"},
         QStringLiteral("Não foi possível abrir a porta de comunicação com as estações. Porta de "
                        "comandos %1 em 127.0.0.1: já está em uso por outro programa.")
             .arg(site.commandPort)},
        {"health port taken",
         Taken::Health,
         health,
         {"--headless", "--start"},
         QStringLiteral("Não foi possível abrir saúde e métricas. Porta de saúde %1 em "
                        "127.0.0.1: já está em uso por outro programa.")
             .arg(site.healthPort)},
        {"health port not a port",
         Taken::None,
         "[Health]\nPort=noventa\n",
         {"--headless"},
         QStringLiteral("[Health] Port inválida em ")},
        {"listen address not an address",
         Taken::None,
         health + "[Link]\nListenAddress=terminais.local\n",
         {"--headless", "--start"},
         QStringLiteral("[Link] ListenAddress inválido em ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another program holds the port, on every address.
        QTcpServer other;
        const quint16 port = c.taken == Taken::Terminals  ? site.terminalPort
                             : c.taken == Taken::Commands ? site.commandPort
                             : c.taken == Taken::Health   ? site.healthPort
                                                          : 0;
        if (port != 0) {
            ASSERT_TRUE(other.listen(QHostAddress::Any, port));
        }
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(site.makeHome(home, c.ownIni));

        ServerProcess server;
        ASSERT_TRUE(server.start(home.path(), c.args));
        const bool ended = server.ended();
        const QString out = server.output();
        ASSERT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(server.exitCode(), kExitPortUnavailable) << out.toStdString();
        EXPECT_EQ(out.count(c.line), 1) << out.toStdString();
        // A start that cannot go on is an error, whichever port stopped it.
        for (const QString& l : out.split(u'\n')) {
            if (l.contains(c.line)) {
                EXPECT_TRUE(l.contains("] ERRO - ")) << l.toStdString();
            }
        }
        EXPECT_FALSE(out.contains("Comunicação iniciada.")) << out.toStdString();
        EXPECT_FALSE(out.contains("The bound address")) << out.toStdString();
    }
}

// The lines of the status channel ("11;...") read from a command-port connection until
// one contains `what`; all of them read so far.
QStringList statusUntil(QTcpSocket& s, const QString& what) {
    QStringList lines;
    QByteArray buffer;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kBoundMs) {
        if (s.bytesAvailable() == 0) s.waitForReadyRead(200);
        buffer += s.readAll();
        qsizetype end;
        while ((end = buffer.indexOf('\r')) >= 0) {
            lines << fromWin1252(buffer.left(end));
            buffer.remove(0, end + 1);
        }
        if (!lines.filter(what).isEmpty()) break;
    }
    return lines;
}

bool communicating(quint16 healthPort) {
    return QJsonDocument::fromJson(httpGet(healthPort, "/health"))
        .object()
        .value("communicating")
        .toBool();
}

TEST(ServerProcess, ARestartThatCannotOpenTheTerminalPortSaysSoAndStandsStopped) {
    ensureApp();
    Site site;
    ASSERT_TRUE(site.prepare()) << site.db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(
        site.makeHome(home, "[Health]\nPort=" + QByteArray::number(site.healthPort) + "\n"));
    auto other = std::make_unique<QTcpServer>();
    ASSERT_TRUE(other->listen(QHostAddress::Any, site.terminalPort));

    ServerProcess server;
    ASSERT_TRUE(server.start(home.path(), {"--headless"}));
    ASSERT_TRUE(serves(server, site.healthPort)) << server.output().toStdString();
    QTcpSocket commands;
    commands.connectToHost(QHostAddress::LocalHost, site.commandPort);
    ASSERT_TRUE(commands.waitForConnected(5000)) << server.output().toStdString();

    // Command 0, as the main application sends it: the port is taken.
    commands.write("0\r");
    ASSERT_TRUE(commands.waitForBytesWritten(5000));
    const QString said = QStringLiteral(
                             "11;Não foi possível abrir a porta de comunicação ! Porta dos "
                             "terminais %1 em todos os endereços: já está em uso por outro "
                             "programa.")
                             .arg(site.terminalPort);
    const QStringList lines = statusUntil(commands, said);
    EXPECT_TRUE(lines.contains(said)) << lines.join('\n').toStdString() << "\n"
                                      << server.output().toStdString();
    EXPECT_FALSE(communicating(site.healthPort)) << server.output().toStdString();
    EXPECT_FALSE(server.output().contains("Comunicação iniciada."))
        << server.output().toStdString();

    // Stopped, not stuck: once the port is free the next command 0 starts communication.
    other.reset();
    commands.write("0\r");
    ASSERT_TRUE(commands.waitForBytesWritten(5000));
    QElapsedTimer t;
    t.start();
    while (!communicating(site.healthPort) && t.elapsed() < kBoundMs) QThread::msleep(100);
    EXPECT_TRUE(communicating(site.healthPort)) << server.output().toStdString();

    ::kill(pid_t(server.process().processId()), SIGTERM);
    ASSERT_TRUE(server.ended()) << server.output().toStdString();
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// The output of a running server until it holds `what` (or the bound passes); true when
// it does.
bool saysWithin(ServerProcess& server, const QRegularExpression& what) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kBoundMs && server.process().state() == QProcess::Running) {
        if (what.match(server.output()).hasMatch()) return true;
        server.process().waitForReadyRead(200);
    }
    return what.match(server.output()).hasMatch();
}

// Starts or stops communication through the command port and waits until /health says so.
bool communicationTo(QTcpSocket& commands, quint16 healthPort, bool on) {
    commands.write(on ? "0\r" : "1\r");
    if (!commands.waitForBytesWritten(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (communicating(healthPort) != on && t.elapsed() < kBoundMs) QThread::msleep(100);
    return communicating(healthPort) == on;
}

TEST(ServerProcess, SighupAppliesTheTraceAndSaysWhatWaitsForARestart) {
    ensureApp();
    Site site;
    ASSERT_TRUE(site.prepare()) << site.db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray health = "[Health]\nPort=" + QByteArray::number(site.healthPort) + "\n";
    ASSERT_TRUE(site.makeHome(home, health));
    const auto rewrite = [&](const QByteArray& ownIni) {
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        return own.open(QIODevice::WriteOnly | QIODevice::Truncate) && own.write(ownIni) > 0;
    };
    // A state change of a terminal, as the trace says it.
    const QRegularExpression traceLine(R"(Vexa \d+: ESTADO_\w+ -> ESTADO_\w+)");
    const QRegularExpression reloaded(QStringLiteral("Configurações recarregadas\\."));

    ServerProcess server;
    ASSERT_TRUE(server.start(home.path(), {"--headless"}));
    ASSERT_TRUE(serves(server, site.healthPort)) << server.output().toStdString();
    const pid_t pid = pid_t(server.process().processId());
    QTcpSocket commands;
    commands.connectToHost(QHostAddress::LocalHost, site.commandPort);
    ASSERT_TRUE(commands.waitForConnected(5000)) << server.output().toStdString();

    // Without the trace a start of communication moves every terminal and says nothing of it.
    ASSERT_TRUE(communicationTo(commands, site.healthPort, true)) << server.output().toStdString();
    ASSERT_TRUE(communicationTo(commands, site.healthPort, false)) << server.output().toStdString();
    EXPECT_FALSE(traceLine.match(server.output()).hasMatch()) << server.output().toStdString();

    // The trace on and another health port; a frame-trace list that is not one.
    const quint16 otherHealthPort = freeLoopbackPort();
    ASSERT_TRUE(rewrite("[Health]\nPort=" + QByteArray::number(otherHealthPort) +
                        "\n[Log]\nTrace=true\n[Link]\nTraceTerminals=sete\n"));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_TRUE(saysWithin(server, reloaded)) << server.output().toStdString();
    const QString out = server.output();
    EXPECT_TRUE(out.contains("Trace ligado.")) << out.toStdString();
    EXPECT_TRUE(out.contains("Lista de terminais do trace inválida: sete")) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[Health] Port mudou (%1 -> %2): vale depois de "
                                            "reiniciar o servidor.")
                                 .arg(site.healthPort)
                                 .arg(otherHealthPort)))
        << out.toStdString();
    // The port waits for the restart: the running server still answers on the old one.
    EXPECT_FALSE(httpGet(site.healthPort, "/health").isEmpty()) << out.toStdString();
    EXPECT_TRUE(httpGet(otherHealthPort, "/health").isEmpty());
    ASSERT_TRUE(communicationTo(commands, site.healthPort, true)) << server.output().toStdString();
    EXPECT_TRUE(saysWithin(server, traceLine)) << server.output().toStdString();

    // Back as it was: the trace goes off again and nothing waits for a restart.
    ASSERT_TRUE(communicationTo(commands, site.healthPort, false)) << server.output().toStdString();
    const qsizetype before = server.output().size();
    ASSERT_TRUE(rewrite(health));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    QElapsedTimer t;
    t.start();
    while (server.output().mid(before).count(reloaded) < 1 && t.elapsed() < kBoundMs)
        server.process().waitForReadyRead(200);
    const QString second = server.output().mid(before);
    EXPECT_TRUE(second.contains("Trace desligado.")) << second.toStdString();
    EXPECT_FALSE(second.contains("reiniciar")) << second.toStdString();

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(server.ended()) << server.output().toStdString();
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

TEST(ServerProcess, ScreenshotDrawsTheWindowAndEndsAndHasNoWindowHeadless) {
    ensureApp();
    Site site;
    ASSERT_TRUE(site.prepare()) << site.db.error().toStdString();
    struct Case {
        const char* name;
        QStringList args;  // the file's path follows --screenshot
        int exitCode;
        bool picture;
        const char* says;  // with a window the log is in the window
    };
    const std::vector<Case> cases = {
        {"window", {"--screenshot"}, 0, true, ""},
        // No terminal comes online: drawn when the wait for the fleet runs out.
        {"window, communication started", {"--start", "--screenshot"}, 0, true, ""},
        {"headless",
         {"--headless", "--screenshot"},
         2,
         false,
         "Zelvar: --screenshot desenha a janela; não vale com --headless."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(site.makeHome(home, ""));
        const QString file = QDir(home.path()).filePath("janela.png");
        ServerProcess server;
        ASSERT_TRUE(server.start(home.path(), c.args + QStringList{file}));
        const bool ended = server.ended();
        const QString out = server.output();
        ASSERT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(server.exitCode(), c.exitCode) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.says))) << out.toStdString();
        QFile png(file);
        EXPECT_EQ(png.exists(), c.picture);
        if (c.picture) {
            ASSERT_TRUE(png.open(QIODevice::ReadOnly));
            EXPECT_TRUE(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
        }
    }
}

TEST(ServerProcess, StopSignalsEndAServerWithAWindowWithoutAQuestion) {
    ensureApp();
    Site site;
    ASSERT_TRUE(site.prepare()) << site.db.error().toStdString();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(
            site.makeHome(home, "[Health]\nPort=" + QByteArray::number(site.healthPort) + "\n"));
        ServerProcess server;
        ASSERT_TRUE(server.start(home.path(), {"--start"}));  // a window: no --headless
        ASSERT_TRUE(serves(server, site.healthPort)) << server.output().toStdString();
        ::kill(pid_t(server.process().processId()), signal);
        const bool ended = server.ended();
        const QString out = server.output();
        // The log is in the window: the end and its code tell.
        ASSERT_TRUE(ended) << "still running, asking whether to close:\n" << out.toStdString();
        EXPECT_EQ(server.exitCode(), 0) << out.toStdString();
    }
}

TEST(ServerProcess, EveryProgramSaysItsVersionAndSharesTheExitCodes) {
    struct Case {
        const char* program;
        QStringList args;
        int exitCode;
        QString says;  // on the standard output for 0, on the standard error otherwise
    };
    const QString version = productVersion();
    const QString pt = QStringLiteral("opção desconhecida: 'nao-existe'");
    const QString en = QStringLiteral("Unknown option 'nao-existe'.");
    std::vector<Case> cases;
    // Operator tools speak Portuguese, developer tools English.
    const std::vector<std::pair<const char*, QString>> programs = {
        {"zelvar", pt},     {"zelvarctl", pt},     {"zelvar-db", pt},
        {"zelvar-sim", en}, {"zelvar-orvalo", en}, {"zelvar-finger", "usage: zelvar-finger"},
    };
    for (const auto& [program, unknown] : programs) {
        const QString name = QLatin1String(program) == QLatin1String("zelvar")
                                 ? QStringLiteral("Zelvar")
                                 : QString::fromLatin1(program);
        cases.push_back({program, {"--version"}, 0, name + ' ' + version + '\n'});
        cases.push_back({program, {"--help"}, 0, QStringLiteral("--version")});
        cases.push_back({program, {"--nao-existe"}, 2, unknown});
    }
    cases.push_back({"zelvarctl", {"enviar", "0"}, 2, "zelvarctl: comando desconhecido: enviar"});
    cases.push_back(
        {"zelvarctl", {"--host", "portix", "listen"}, 2, "zelvarctl: endereço inválido: portix"});
    cases.push_back({"zelvar-sim", {"--count", "0"}, 2, "zelvar-sim: bad --count"});
    cases.push_back({"zelvar-finger", {"lay", "ana"}, 2, "usage: zelvar-finger"});
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.program) + ' ' + c.args.join(' ')).toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QDir(kBinDir).filePath(c.program), c.args);
        ASSERT_TRUE(p.waitForStarted(10000));
        p.closeWriteChannel();
        const bool ended = p.waitForFinished(kBoundMs);
        if (!ended) p.kill();
        ASSERT_TRUE(ended);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode) << out.toStdString() << err.toStdString();
        if (c.exitCode == 0 && c.args == QStringList{"--version"})
            EXPECT_EQ(out, c.says) << err.toStdString();
        else
            EXPECT_TRUE((c.exitCode == 0 ? out : err).contains(c.says))
                << out.toStdString() << err.toStdString();
    }
}

}  // namespace
}  // namespace zelvar::test
