// Two real server programs on one home folder: the second is refused with the first one's
// PID and its own exit code before it opens a port or touches a file of the home; the first
// goes on serving; once the first is killed (-9) a new one starts.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "support/event_loop.h"
#include "support/paths.h"
#include "support/server_ports.h"
#include "support/server_process.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

constexpr int kBoundMs = 30000;  // "did not hang"

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// The status line of GET /health, empty when nothing answers.
QByteArray health(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000)) return {};
    s.write("GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (s.waitForReadyRead(2000)) reply += s.readAll();
    return reply.left(reply.indexOf('\r'));
}

bool serves(quint16 port) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kBoundMs) {
        if (health(port).startsWith("HTTP/1.")) return true;
        QThread::msleep(100);
    }
    return false;
}

// Every file of the home with its size and modification time.
QStringList snapshot(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out << QStringLiteral("%1 %2 %3")
                   .arg(f.filePath())
                   .arg(f.size())
                   .arg(f.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

TEST(OneServerPerHome, ASecondServerIsRefusedAndAKilledOneLeavesTheHomeFree) {
    ensureApp();
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(setServerPorts(db.open(), freeLoopbackPort(), freeLoopbackPort()));
    db.open().close();  // the server processes open the file alone
    {
        QFile portix(QDir(home.path()).filePath("Portix.ini"));
        ASSERT_TRUE(portix.open(QIODevice::WriteOnly));
        portix.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("[Health]\nPort=" + QByteArray::number(port) + "\n");
    }

    ServerProcess first;
    ASSERT_TRUE(first.start(home.path(), {"--headless"}));
    ASSERT_TRUE(serves(port)) << first.output().toStdString();
    const QStringList before = snapshot(home.path());

    ServerProcess second;
    ASSERT_TRUE(second.start(home.path(), {"--headless"}));
    ASSERT_TRUE(second.ended()) << second.output().toStdString();
    const QString refused = second.output();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 3) << refused.toStdString();
    // A refused start is an error, not "Informação:".
    EXPECT_TRUE(refused.contains(QStringLiteral("] ERRO - Outro servidor já está em execução "
                                                "nesta pasta (PID %1)")
                                     .arg(first.process().processId())))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("Informação"))) << refused.toStdString();
    // Refused before the database, the ports and the home's files (the first server's
    // error log file too).
    EXPECT_FALSE(refused.contains("Conectando ao banco de dados")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("Porta de comandos")) << refused.toStdString();
    EXPECT_EQ(snapshot(home.path()), before);

    // The first goes on.
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_TRUE(health(port).startsWith("HTTP/1.")) << first.output().toStdString();

    // Killed without a chance to clean up: the lock goes with the process.
    first.killHard();
    ServerProcess third;
    ASSERT_TRUE(third.start(home.path(), {"--headless"}));
    EXPECT_TRUE(serves(port)) << third.output().toStdString();
    EXPECT_EQ(third.process().state(), QProcess::Running) << third.output().toStdString();
    EXPECT_FALSE(third.output().contains("Outro servidor")) << third.output().toStdString();
}

}  // namespace
}  // namespace zelvar::test
