// A Firebird server that accepts the TCP connection and then says nothing (frozen with
// SIGSTOP): the attach is given up at the connect time-out of the settings, both at the
// server program's start and in the data module, and nothing waits on it beyond that.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include "server_fixture.h"

namespace zelvar::test {
namespace {

constexpr int kTimeoutSeconds = 1;
// "Did not hang": far above the time-out, far below the client library's own wait.
constexpr int kHangMs = 20000;

class PausedServerTest : public FirebirdServerTest {
  protected:
    void SetUp() override {
        FirebirdServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(own.open(QIODevice::Append));
        own.write("ConnectTimeout=" + QByteArray::number(kTimeoutSeconds) + "\n");
    }
    void TearDown() override {
        // A frozen server cannot be asked anything; stop() ends it either way.
        fb.resume();
    }
};

TEST_F(PausedServerTest, TheServerProgramGivesBothMessagesAtTheTimeoutAndEnds) {
    ASSERT_TRUE(fb.pause());
    QProcess zelvar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ISC_USER");
    env.remove("ISC_PASSWORD");
    zelvar.setProcessEnvironment(env);
    zelvar.setProcessChannelMode(QProcess::MergedChannels);
    zelvar.start(QDir(kBinDir).filePath("zelvar"), {"--home", home.path(), "--headless"});
    ASSERT_TRUE(zelvar.waitForStarted(10000));
    const bool ended = zelvar.waitForFinished(kHangMs);
    if (!ended) {
        zelvar.kill();
        zelvar.waitForFinished();
    }
    const QString out = QString::fromUtf8(zelvar.readAll());
    ASSERT_TRUE(ended) << "still waiting after " << kHangMs << " ms:\n" << out.toStdString();
    EXPECT_EQ(zelvar.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zelvar.exitCode(), 1) << out.toStdString();

    // Where it went, before the attempt; then the two start-up messages, in order.
    const qsizetype connecting = out.indexOf(
        QStringLiteral("Conectando ao banco de dados (servidor 127.0.0.1/%1").arg(fb.port()));
    const qsizetype first = out.indexOf("Não foi possível se conectar ao banco de dados.");
    const qsizetype second =
        out.indexOf("Execute o Portix para configurar a conexão com o banco de dados.");
    EXPECT_GE(connecting, 0) << out.toStdString();
    EXPECT_GT(first, connecting) << out.toStdString();
    EXPECT_GT(second, first) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("não respondeu em %1 s").arg(kTimeoutSeconds)))
        << out.toStdString();
    EXPECT_FALSE(out.contains(fb.password())) << out.toStdString();
    // Refused before any port was opened.
    EXPECT_FALSE(out.contains("Porta de comandos")) << out.toStdString();
}

TEST_F(PausedServerTest, TheDataModuleGivesUpAtTheTimeoutAndTakesUpTheLateConnection) {
    QStringList lines;
    auto dm = makeModule(home.path(), &lines);
    ASSERT_TRUE(fb.pause());
    QString error;
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(dm->Conectar(&error));
    EXPECT_LT(took.elapsed(), kHangMs);
    EXPECT_TRUE(error.contains("tempo de conexão esgotado")) << error.toStdString();
    EXPECT_FALSE(dm->conectado());
    // The half-open connection is not handed out, and no second attempt piles up behind
    // the first: the next one is refused at once.
    EXPECT_FALSE(dm->database().isValid());
    EXPECT_FALSE(dm->Conectar(&error));
    EXPECT_TRUE(error.contains("ainda não terminou")) << error.toStdString();

    // The server goes on: the attempt ends by itself and its connection is the module's.
    ASSERT_TRUE(fb.resume());
    QElapsedTimer wait;
    wait.start();
    while (!dm->conectado() && wait.elapsed() < kHangMs) QThread::msleep(20);
    ASSERT_TRUE(dm->conectado());
    EXPECT_TRUE(dm->CarregaTerminais());
    EXPECT_GT(dm->cdsTerminais().rows().size(), 0);
    QSqlQuery q(dm->database());
    EXPECT_TRUE(q.exec("SELECT COUNT(*) FROM TERMINAIS") && q.next());
    for (const QString& l : lines) EXPECT_FALSE(l.contains(fb.password())) << l.toStdString();
}

}  // namespace
}  // namespace zelvar::test
