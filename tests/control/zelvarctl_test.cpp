// zelvarctl as the main application runs it: the real program against a real command
// port and a notifier on loopback.

#include <gtest/gtest.h>

#include <QProcess>

#include "command_stack.h"
#include "control/main_app_channel.h"
#include "support/paths.h"

namespace zelvar::test {
namespace {

struct Zelvarctl : ::testing::Test {
    void SetUp() override {
        ensureApp();
        servidor.setLog([this](const QString& l) { logs << l; });
    }
    // Runs zelvarctl until it ends, the event loop serving the port meanwhile.
    int rodar(const QStringList& args) {
        QProcess p;
        p.start(QDir(kBinDir).filePath("zelvarctl"), args);
        // -1 stands for a program that did not start or that crashed, apart from the exit codes 0,
        // 1 and 2 the tests expect.
        if (!p.waitForStarted(5000)) return -1;
        // QProcess::waitForFinished would block the event loop, and the port in this same process
        // could not answer.
        waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
        saida = QString::fromUtf8(p.readAllStandardOutput());
        erro = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString porta() const { return QString::number(servidor.porta()); }

    CommandServer servidor;
    QStringList logs;
    // Output of the latest rodar; the next run replaces both.
    QString saida, erro;
};

TEST_F(Zelvarctl, SendPrintsTheStatusLinesAndEndsWithZero) {
    ASSERT_TRUE(servidor.abrir(0));
    QStringList recebidas;
    QObject::connect(&servidor, &CommandServer::comandoRecebido, [&](const QString& l) {
        recebidas << l;
        servidor.SendStatus(QStringLiteral("eco ") + l);
    });
    EXPECT_EQ(rodar({"--port", porta(), "--wait", "0.5", "send", "28;7", "Ação"}), 0)
        << erro.toStdString();
    // Both lines arriving shows that the program does not join them in one write, of which the
    // server would run the first alone.
    EXPECT_EQ(recebidas, (QStringList{"28;7", "Ação"}));
    EXPECT_EQ(saida, "11;eco 28;7\n11;eco Ação\n");
}

TEST_F(Zelvarctl, RefusedOrUnreachableEndsWithOne) {
    ASSERT_TRUE(servidor.abrir(0));
    // Opening and closing the port yields a number on which nobody listens any more.
    const QString livre = porta();
    servidor.fechar();
    EXPECT_EQ(rodar({"--port", livre, "--wait", "0", "send", "0"}), 1);
    EXPECT_TRUE(erro.contains("não foi possível conectar")) << erro.toStdString();

    // Not even loopback is allowed, so the connection succeeds and is then refused. The exit code
    // is 1 as for an unreachable port, but the reason comes on standard output.
    servidor.setAllowList(PeerAllowList(false));
    ASSERT_TRUE(servidor.abrir(0));
    EXPECT_EQ(rodar({"--port", porta(), "--wait", "1", "send", "1126"}), 1);
    EXPECT_TRUE(saida.contains("11;Conexão recusada: endereço não autorizado."))
        << saida.toStdString();

    // Wrong usage ends with 2, distinct from a failed connection: here no command after "send",
    // then a port that is not a number.
    EXPECT_EQ(rodar({"send"}), 2);
    EXPECT_EQ(rodar({"--port", "x", "send", "0"}), 2);
}

TEST_F(Zelvarctl, ListenPrintsNotificationsAndStatusChannelLines) {
    QTemporaryDir pasta;
    QProcess p;
    p.start(QDir(kBinDir).filePath("zelvarctl"),
            {"listen", "--home", pasta.path(), "--port", "0", "--count", "3"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Listening once it says so on standard error.
    QByteArray erroLido;
    // The notifier drops what nobody listens for, so posting has to wait until the program has its
    // socket. Standard error may come in pieces and is therefore collected.
    ASSERT_TRUE(waitFor(
        [&] {
            erroLido += p.readAllStandardError();
            return erroLido.contains("ouvindo");
        },
        10000))
        << erroLido.toStdString();
    DatagramNotifier n(pasta.path());
    n.post(kMsgTerminalOnline, 5, 0);
    n.post(kMsgAccessRecorded, 42, 3);
    // The status-channel port was chosen by the system; zelvarctl names it.
    const QString texto = QString::fromUtf8(erroLido);
    // Takes what follows "porta " as the number; text that is no number gives 0, which the next
    // check catches.
    const quint16 portaCanal =
        quint16(texto.section(QLatin1String("porta "), 1).trimmed().toUInt());
    ASSERT_GT(portaCanal, 0) << texto.toStdString();
    TcpMainAppChannel canal;
    canal.setDestino("127.0.0.1", portaCanal);
    canal.ComandoPortix("10;05;;0000000000001001;-;L;01/01/2026 10:00;00;1;0;");
    // The program ends by itself after --count lines, both kinds counted together: two
    // notifications and one status line.
    ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitCode(), 0);
    // One line each; the two kinds may interleave.
    QStringList linhas =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Sorted as text, so "10;" comes before "1127" because '0' is less than '1'.
    linhas.sort();
    EXPECT_EQ(linhas, (QStringList{"10;05;;0000000000001001;-;L;01/01/2026 10:00;00;1;0;",
                                   "1127;5;0", "1129;42;3"}));
    // A socket file left behind would make the next bind at that path fail.
    EXPECT_FALSE(QFile::exists(DatagramNotifier::caminhoEm(pasta.path())));
}

}  // namespace
}  // namespace zelvar::test
