#pragma once

// The command port on the real stack: the demo site in an embedded database, the server
// (driver, link, data module) with the simulated terminals over loopback, the command
// port and its interpreter on a loopback port, a test client of it, and a listener on the
// notification socket standing for the main application.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

#include <QTcpSocket>
#include <QTemporaryDir>

#include "../access_stack/access_stack.h"
#include "common/log_categories.h"
#include "common/win1252.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "control/datagram_notifier.h"

namespace zelvar::test {

// A datagram socket bound where the notifier sends: what the main application receives.
class NotificationListener {
  public:
    explicit NotificationListener(const QString& pasta) {
        const QByteArray nome = QFile::encodeName(DatagramNotifier::caminhoEm(pasta));
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, nome.constData(), size_t(nome.size()));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~NotificationListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    // Every message received so far, "msg;wParam;lParam", in order.
    const QStringList& mensagens() {
        char buf[256];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
            recebidas_ << QString::fromLatin1(buf, int(n));
        return recebidas_;
    }
    void limpar() {
        mensagens();
        recebidas_.clear();
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    QStringList recebidas_;
};

// A client of the command port, as the main application is one.
class CommandClient {
  public:
    // True once connected, even if the server closed it again at once (a refusal).
    bool conectar(quint16 porta) {
        bool conectou = false;
        QObject::connect(&socket_, &QTcpSocket::connected, [&conectou] { conectou = true; });
        socket_.connectToHost(QHostAddress::LocalHost, porta);
        const bool ok = waitFor([&] { return conectou; });
        QObject::disconnect(&socket_, &QTcpSocket::connected, nullptr, nullptr);
        return ok;
    }
    // One command line in a write of its own.
    void enviar(const QByteArray& linha) {
        socket_.write(linha + '\r');
        socket_.flush();
    }
    // The status lines received so far, "11;" included.
    const QStringList& linhas() {
        buffer_ += socket_.readAll();
        for (int fim; (fim = int(buffer_.indexOf('\r'))) >= 0;) {
            linhas_ << fromWin1252(buffer_.left(fim));
            buffer_.remove(0, fim + 1);
        }
        return linhas_;
    }
    bool recebeu(const QString& linha) { return linhas().contains(linha); }
    bool conectado() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return socket_; }

  private:
    QTcpSocket socket_;
    QByteArray buffer_;
    QStringList linhas_;
};

class CommandStack : public AccessStack {
  protected:
    void SetUp() override {
        AccessStack::SetUp();
        ASSERT_TRUE(pasta.isValid());
        ASSERT_TRUE(ouvinte.ok());
        notificador = &datagramas;
    }
    void TearDown() override {
        interprete = nullptr;
        servidor.fechar();
        AccessStack::TearDown();
    }

    // The server with `numeros` polling online, its command port open, one client on it.
    void iniciarComPorta(const QList<int>& numeros) {
        iniciar(numeros);
        ASSERT_TRUE(servidor.abrir(0));
        aoStatus = [this](const QString& s) { servidor.SendStatus(s); };
        interprete = &montagem->buildCommandInterpreter();
        interprete->setEncerrar([this] { ++encerramentos; });
        ASSERT_TRUE(cliente.conectar(servidor.porta()));
        ASSERT_TRUE(eventsUntil([this] { return servidor.clientes() == 1; }));
    }

    bool notificado(const QString& mensagem) {
        return eventsUntil([&] { return ouvinte.mensagens().contains(mensagem); });
    }
    bool status(const QString& texto) {
        return eventsUntil([&] { return cliente.recebeu(QStringLiteral("11;") + texto); });
    }
    bool logou(const QString& trecho) {
        for (const QString& l : log.linhas())
            if (l.contains(trecho)) return true;
        return false;
    }

    QTemporaryDir pasta;
    NotificationListener ouvinte{pasta.path()};
    DatagramNotifier datagramas{pasta.path()};
    // The server's command port and interpreter, the assembly's; the notifications go
    // through the data module's notifier, the test's datagrams.
    CommandServer& servidor = montagem->commandServer();
    CommandInterpreter* interprete = nullptr;
    CommandClient cliente;
    int encerramentos = 0;
};

}  // namespace zelvar::test
