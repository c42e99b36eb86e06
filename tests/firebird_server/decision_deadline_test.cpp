// The whole server side on a private Firebird server whose process is frozen (SIGSTOP):
// a read is refused as the database's failure at its deadline while everything else goes
// on, and after SIGCONT the next read is decided normally.

#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../control/command_stack.h"
#include "server_stack.h"
#include "service/health_server.h"
#include "service/server_health.h"

namespace zelvar::test {
namespace {

// Lets a frozen server go on after a while whatever the test does, so that code which
// waits on the database shows up as a failed test, not as a hung one.
class ResumeLater {
  public:
    ResumeLater(qint64 pid, int afterMs)
        : thread_([this, pid, afterMs] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::milliseconds(afterMs),
                                  [this] { return end_; }))
                  ::kill(pid_t(pid), SIGCONT);
          }) {}
    ~ResumeLater() {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool end_ = false;
    std::thread thread_;
};

class FrozenDatabase : public ServerStack {
  protected:
    void TearDown() override {
        fb.resume();
        saude.reset();
        servidor.fechar();
        ServerStack::TearDown();
    }

    // /health over HTTP, as a monitor reads it.
    QString saudeStatus() {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, saude->port());
        QByteArray resposta;
        QObject::connect(&s, &QTcpSocket::connected, [&s] {
            s.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        });
        eventsUntil([&] {
            resposta += s.readAll();
            return resposta.contains("}");
        });
        const QByteArray corpo = resposta.mid(resposta.indexOf("\r\n\r\n") + 4);
        return QJsonDocument::fromJson(corpo).object().value("status").toString();
    }

    int pings(int n) const { return pingsDe.value(n); }

    std::unique_ptr<HealthServer> saude;
    // The server's command port (its interpreter is the assembly's).
    CommandServer& servidor = montagem->commandServer();
    CommandClient cliente;
    QMap<int, int> pingsDe;
};

TEST_F(FrozenDatabase, ReadRefusedAtItsDeadlineWhileTheSiteGoesOn) {
    prazoDecisao = 1.0;
    iniciar({1, 2});
    for (int n : {1, 2})
        QObject::connect(&sim(n), &sim::SimTerminal::commandHandled, &sim(n),
                         [this](int numero, quint8 c) {
                             if (c == CMD::CMD_PING_ONLINE) ++pingsDe[numero];
                         });
    saude = std::make_unique<HealthServer>(
        [this] { return readServerHealth(*driver, *dm, importador); });
    ASSERT_TRUE(saude->listen(0));
    saude->beat();
    ASSERT_TRUE(servidor.abrir(0));
    montagem->buildCommandInterpreter();
    ASSERT_TRUE(cliente.conectar(servidor.porta()));
    EXPECT_EQ(saudeStatus(), "ok");

    ASSERT_TRUE(fb.pause());
    QElapsedTimer decorrido;
    decorrido.start();
    {
        const ResumeLater garantia(fb.processId(), 30000);
        ler(1, "1001");
        ASSERT_TRUE(eventsUntil([&] {
            return emEstado(1, ESTADO_VALIDAR_ACESSO) &&
                   vexa(1).EstadoAnterior == ESTADO_VALIDAR_ACESSO;
        }));
        // While the decision waits: the command port answers.
        cliente.enviar("98");
        EXPECT_TRUE(eventsUntil([&] { return cliente.recebeu("11;Comando desconhecido: 98"); }));

        // At the deadline: refused as the database's failure, then back to polling.
        advance(prazoDecisao);
        ASSERT_TRUE(ate([&] { return emEstado(1, ESTADO_POLLING) && !telas[1].isEmpty(); }))
            << log.linhas().join('\n').toStdString();
        EXPECT_EQ(telas[1].value(0), tela("FALHA NO", "ACESSO"));
        EXPECT_FALSE(sim(1).model().released());
        EXPECT_EQ(saudeStatus(), "degraded");

        // A second read of the same outage: refused too, said once in the log.
        telas.clear();
        ler(1, "1002");
        ASSERT_TRUE(eventsUntil([&] { return emEstado(1, ESTADO_VALIDAR_ACESSO); }));
        advance(prazoDecisao);
        ASSERT_TRUE(ate([&] { return emEstado(1, ESTADO_POLLING) && !telas[1].isEmpty(); }));
        EXPECT_EQ(telas[1].value(0), tela("FALHA NO", "ACESSO"));

        // The other terminal is kept alive meanwhile.
        const int antes = pings(2);
        ASSERT_TRUE(ate([&] { return pings(2) > antes; }, 6));
        EXPECT_TRUE(sim(2).model().online());
        EXPECT_TRUE(emEstado(2, ESTADO_POLLING));
        EXPECT_LT(decorrido.elapsed(), 20000) << "the loop waited for the frozen database";
    }
    const QString duranteOutage = log.linhas().join('\n');
    EXPECT_EQ(duranteOutage.count("Banco de dados não respondeu a tempo"), 1)
        << duranteOutage.toStdString();

    ASSERT_TRUE(fb.resume());
    telas.clear();
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1)) << log.linhas().join('\n').toStdString();
    passar(1);
    ASSERT_TRUE(esperaFim(1, 3));
    EXPECT_EQ(historicoOnline(), (QList<LinhaHistorico>{linha("1001", "E", "B", 99, 1, ""),
                                                        linha("1002", "E", "B", 99, 1, ""),
                                                        linha("1001", "E", "L", 0, 1)}));
    EXPECT_EQ(log.linhas().join('\n').count("Banco de dados voltou a responder"), 1);
    saude->beat();
    EXPECT_EQ(saudeStatus(), "ok");
}

}  // namespace
}  // namespace zelvar::test
