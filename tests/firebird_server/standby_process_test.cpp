// A real `zelvar` server as server 2 of a pair, on a private Firebird server; the test is
// server 1, holding the lease through the same lease code on a clock moved by hand. While
// the test holds it, the server is standby: its terminal port refuses connections, its
// command port says so, /health says so. Given back, the server takes over at its next
// look and serves a simulated terminal. Frozen (SIGSTOP) while the test takes the lease
// from it, the server, resumed, writes nothing of what its terminal sent meanwhile and is
// standby again.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include "common/clock.h"
#include "common/win1252.h"
#include "data/database_settings.h"
#include "data/server_lease.h"
#include "server_fixture.h"
#include "sim/simulator.h"
#include "support/event_loop.h"
#include "support/server_ports.h"
#include "support/server_process.h"

namespace zelvar::test {
namespace {

constexpr qint64 kLease = 4000;
constexpr int kBoundMs = ServerProcess::kBoundMs;

class StandbyProcessTest : public FirebirdServerTest {
  protected:
    void SetUp() override {
        ensureApp();
        FirebirdServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        portaTerminais = freeLoopbackPort();
        portaComandos = freeLoopbackPort();
        portaSaude = freeLoopbackPort();
        ASSERT_TRUE(setServerPorts(conexao("leitor"), portaTerminais, portaComandos));
        QFile proprio(QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(proprio.open(QIODevice::Append));
        proprio.write("[Health]\nPort=" + QByteArray::number(portaSaude) +
                      "\n[Link]\nAllowUnverifiedTerminals=true\n[Failover]\nServer=2\nLeaseMs=" +
                      QByteArray::number(kLease) + "\n");
        proprio.close();
        settings = readDatabaseSettings(home.path(), QDir(home.path()).filePath("zelvar.ini"));
    }
    void TearDown() override {
        if (servidor.process().state() != QProcess::NotRunning)
            ::kill(pid_t(servidor.process().processId()), SIGCONT);
        for (const QString& nome : {QStringLiteral("leitor"), QStringLiteral("lease-1")}) {
            if (!QSqlDatabase::contains(nome)) continue;
            QSqlDatabase::database(nome, false).close();
            QSqlDatabase::removeDatabase(nome);
        }
    }

    QSqlDatabase conexao(const QString& nome) { return namedConnection(nome); }
    QString valor(const QString& sql) {
        QSqlQuery q(conexao("leitor"));
        const QString v = q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("?");
        conexao("leitor").commit();
        return v;
    }

    QJsonObject saude() {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, portaSaude);
        if (!s.waitForConnected(1000)) return {};
        s.write("GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray resposta;
        while (s.waitForReadyRead(2000)) resposta += s.readAll();
        const qsizetype corpo = resposta.indexOf("\r\n\r\n");
        return corpo < 0 ? QJsonObject{}
                         : QJsonDocument::fromJson(resposta.mid(corpo + 4)).object();
    }
    QString papel() { return saude().value("role").toString(); }

    // Runs the events (the simulated terminal's too) and, while the test holds the lease,
    // its renewals, until `feito` or the bound.
    bool ate(const std::function<bool()>& feito) {
        QElapsedTimer t;
        t.start();
        QElapsedTimer renovado;
        renovado.start();
        while (!feito()) {
            if (t.elapsed() > kBoundMs) return false;
            if (um.generation() != 0 && renovado.elapsed() > 300) {
                um.runOnce(conexao("lease-1"));
                renovado.restart();
            }
            settle();
            QThread::msleep(20);
            servidor.output();
        }
        return true;
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    quint16 portaTerminais = 0, portaComandos = 0, portaSaude = 0;
    DatabaseSettings settings;
    ServerLease um{1, kLease, DatabaseSettings{}};
    ServerProcess servidor;
};

TEST_F(StandbyProcessTest, StandbyRefusesThenTakesOverAndAPausedOneWritesNothing) {
    // The test is server 1, active; its renewals are real, its clock stands still.
    ServerLease& lease = um;
    lease.runOnce(conexao("lease-1"));
    ASSERT_EQ(lease.generation(), 1);
    ASSERT_TRUE(servidor.start(home.path(), {"--headless"}));
    ASSERT_TRUE(ate([&] { return papel() == "standby"; })) << servidor.output().toStdString();

    // Standby: no terminal port, a command port that says so, not ready.
    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, portaTerminais);
    EXPECT_FALSE(terminal.waitForConnected(2000));
    EXPECT_EQ(terminal.error(), QAbstractSocket::ConnectionRefusedError);
    QTcpSocket comandos;
    comandos.connectToHost(QHostAddress::LocalHost, portaComandos);
    ASSERT_TRUE(comandos.waitForConnected(2000));
    comandos.write("0\r");
    QByteArray resposta;
    while (!resposta.endsWith('\r') && comandos.waitForReadyRead(5000))
        resposta += comandos.readAll();
    EXPECT_EQ(fromWin1252(resposta),
              QStringLiteral("11;Servidor 2 em espera: o servidor ativo é o 1.\r"));
    EXPECT_FALSE(saude().value("ready").toBool());

    // Given back: taken at the server's next look; a terminal is served.
    lease.release(conexao("lease-1"));
    ASSERT_TRUE(ate([&] { return papel() == "active"; })) << servidor.output().toStdString();
    EXPECT_EQ(saude().value("leaseGeneration").toInt(), 2);
    sim::Simulator simulador;
    ASSERT_TRUE(simulador.addTerminal({.numero = 2}));
    simulador.connectAll(QHostAddress::LocalHost, portaTerminais);
    sim::SimTerminal* vexa = simulador.terminal(2);
    ASSERT_TRUE(ate([&] { return vexa->model().online() && saude().value("online").toInt() == 1; }))
        << servidor.output().toStdString();
    const QString antes = valor("SELECT COUNT(*) FROM HISTORICO");
    const QString marcas =
        valor("SELECT LIST(BILHETE) FROM BILHETES_COLETADOS WHERE TERMINAL IN (-4, -3)");

    // Frozen; the test takes the lease once it stood still for the lease time on the
    // test's own clock (moved by hand).
    ASSERT_EQ(::kill(pid_t(servidor.process().processId()), SIGSTOP), 0);
    lease.runOnce(conexao("lease-1"));
    EXPECT_EQ(lease.generation(), 0);
    relogio.advanceMs(kLease);
    lease.runOnce(conexao("lease-1"));
    ASSERT_EQ(lease.generation(), 3);
    // A read reaches the frozen server's socket: a blocked person's, whose refusal would be
    // recorded at once.
    ASSERT_TRUE(vexa->model().read(QStringLiteral("1004"), 1).isEmpty());
    vexa->flush();
    settle();
    ASSERT_EQ(::kill(pid_t(servidor.process().processId()), SIGCONT), 0);

    ASSERT_TRUE(ate([&] { return papel() == "standby"; })) << servidor.output().toStdString();
    EXPECT_TRUE(ate([&] { return !vexa->endpoint().isOnline(); }));
    EXPECT_TRUE(servidor.output().contains("Servidor 2 em espera"));
    // The test's clock ran the lease out far sooner than the server's own: by its clock
    // the server may still act for a moment when it resumes, and may decide that read.
    // What it cannot do is write: the refusal's row is refused in its own transaction, and
    // its journal's marks do not move.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM HISTORICO"), antes);
    EXPECT_EQ(valor("SELECT LIST(BILHETE) FROM BILHETES_COLETADOS WHERE TERMINAL IN (-4, -3)"),
              marcas);
    EXPECT_EQ(valor("SELECT GERACAO || ':' || SERVIDOR FROM SERVIDOR_ATIVO"), "3:1");
}

}  // namespace
}  // namespace zelvar::test
