#include "control/command_server.h"

#include "common/service_metrics.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>

#include "common/win1252.h"
#include "link/listen_failure.h"

namespace zelvar {

CommandServer::CommandServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &CommandServer::aoConectar);
}

CommandServer::~CommandServer() {
    fechar();
}

void CommandServer::log(const QString& texto, QtMsgType nivel) const {
    log_.write(nivel, texto);
}

bool CommandServer::abrir(quint16 porta, QString* erro) {
    fechar();
    // Nobody but this machine may be served: nothing beyond loopback needs to hear.
    const QHostAddress onde = !endereco_.isNull()          ? endereco_
                              : permitidos_.loopbackOnly() ? QHostAddress(QHostAddress::LocalHost)
                                                           : QHostAddress(QHostAddress::Any);
    if (server_.listen(onde, porta)) return true;
    if (erro) *erro = listenFailure(QStringLiteral("de comandos"), porta, onde, server_);
    return false;
}

void CommandServer::fechar() {
    server_.close();
    const QList<QTcpSocket*> sockets = clientes_.keys();
    // The map is emptied and each socket detached before its abort, because abort emits
    // disconnected and that handler would change clientes_ and schedule the deletion as well.
    clientes_.clear();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void CommandServer::recusar(QTcpSocket* s, const QString& motivo) {
    s->write(toWin1252(QStringLiteral("11;%1: %2.\r").arg(QString::fromUtf8(kRecusa), motivo)));
    // Closes only after the pending bytes are written, so the refusal text still goes out.
    s->disconnectFromHost();
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // If the socket was already unconnected before the connect above, no further signal will come
    // to delete it.
    if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
}

void CommandServer::aoConectar() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        const QHostAddress peer = plainAddress(s->peerAddress());
        if (!permitidos_.allows(peer)) {
            const QString texto = peer.toString();
            if (!recusadosAvisados_.contains(texto) &&
                recusadosAvisados_.size() < kMaxRecusadosLembrados) {
                recusadosAvisados_.insert(texto);
                log(QStringLiteral("Porta de comandos: conexão de %1 recusada (só o próprio "
                                   "computador e o endereço do Portix, IPCONTROLADOR, são "
                                   "atendidos).")
                        .arg(texto),
                    QtWarningMsg);
            }
            recusar(s, QStringLiteral("endereço não autorizado"));
            continue;
        }
        if (clientes_.size() >= maxClientes_) {
            if (!limiteAvisado_) {
                limiteAvisado_ = true;
                log(QStringLiteral("Porta de comandos: limite de %1 clientes atingido; conexão "
                                   "de %2 recusada.")
                        .arg(maxClientes_)
                        .arg(peer.toString()),
                    QtWarningMsg);
            }
            serviceMetrics().countBoundHit(QStringLiteral("clients"));
            recusar(s, QStringLiteral("limite de clientes"));
            continue;
        }
        clientes_.insert(s, {});
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            // Lines left for the next turn go first; that turn reads the new bytes too.
            const auto it = clientes_.constFind(s);
            if (it != clientes_.cend() && !it->continuacaoPendente) aoLer(s);
        });
        // Client errors are silenced: the connection simply goes.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            const auto it = clientes_.find(s);
            if (it == clientes_.end()) return;
            // Lines a client wrote before it closed are still its orders: they run first.
            if (it->continuacaoPendente || s->bytesAvailable() > 0) {
                it->encerrado = true;
                return;
            }
            esquecer(s);
        });
    }
}

void CommandServer::esquecer(QTcpSocket* s) {
    clientes_.remove(s);
    if (clientes_.size() < maxClientes_) limiteAvisado_ = false;
    s->deleteLater();
}

void CommandServer::aoLer(QTcpSocket* socket) {
    auto it = clientes_.find(socket);
    if (it == clientes_.end()) return;
    it->continuacaoPendente = false;
    const QPointer<QTcpSocket> vivo(socket);
    int linhas = 0;
    for (;;) {
        // Every complete line held runs, in the order it came.
        for (int fim; (fim = int(it->buffer.indexOf('\r'))) >= 0;) {
            if (linhas == kLinhasPorVez) {
                // The rest waits for the next turn of the event loop, so a burst of one
                // client never keeps the terminals and the other clients waiting.
                it->continuacaoPendente = true;
                QMetaObject::invokeMethod(
                    this,
                    [this, vivo] {
                        if (vivo) aoLer(vivo);
                    },
                    Qt::QueuedConnection);
                return;
            }
            const QByteArray linha = it->buffer.left(fim);
            it->buffer.remove(0, fim + 1);
            if (it->descartando) {
                // The end of an overlong line: nothing of it runs.
                it->descartando = false;
                continue;
            }
            if (linha.size() > kTamanhoMaximoLinha) {
                if (!it->avisadoLongo) {
                    it->avisadoLongo = true;
                    log(QStringLiteral("Porta de comandos: linha de mais de %1 bytes descartada.")
                            .arg(kTamanhoMaximoLinha),
                        QtWarningMsg);
                }
                continue;
            }
            ++linhas;
            emit comandoRecebido(fromWin1252(linha));
            // A command may close the port (1126) or drop this client.
            if (!vivo) return;
            it = clientes_.find(socket);
            if (it == clientes_.end()) return;
        }
        // What is left is the start of a line still to come: it waits for its end, within
        // the bound of a line.
        if (it->descartando) {
            it->buffer.clear();
        } else if (it->buffer.size() > kTamanhoMaximoLinha) {
            if (!it->avisadoLongo) {
                it->avisadoLongo = true;
                log(QStringLiteral("Porta de comandos: linha de mais de %1 bytes sem fim de "
                                   "linha descartada.")
                        .arg(kTamanhoMaximoLinha),
                    QtWarningMsg);
            }
            it->buffer.clear();
            it->descartando = true;
        }
        if (socket->bytesAvailable() <= 0) {
            if (it->encerrado) esquecer(socket);
            return;
        }
        // Read no more than a line can hold, so one client never makes the buffer grow.
        it->buffer += socket->read(kTamanhoMaximoLinha);
    }
}

void CommandServer::SendStatus(const QString& msg) {
    if (debug_) log(msg);
    // Encoded once for all clients; "ok" goes out as "11;ok" and a carriage return.
    const QByteArray dados = toWin1252(QStringLiteral("11;") + msg + QLatin1Char('\r'));
    const QList<QTcpSocket*> sockets = clientes_.keys();
    for (QTcpSocket* s : sockets)
        if (s->state() == QAbstractSocket::ConnectedState) s->write(dados);
}

}  // namespace zelvar
