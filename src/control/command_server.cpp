/*
 * Listens on a TCP port, admits a limited number of clients from permitted addresses and emits
 * each complete line they send as comandoRecebido. clientes_ has one entry per admitted socket,
 * holding its unfinished line and its flags; aoConectar adds it, and the disconnect handler or
 * fechar removes it. SendStatus works the other way and writes one text to all connected clients.
 * abrir picks the listening address from the permitted ones, so these have to be set before it is
 * called.
 */
#include "control/command_server.h"

#include <QTcpSocket>

#include "common/win1252.h"

namespace zelvar {

CommandServer::CommandServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &CommandServer::aoConectar);
}

CommandServer::~CommandServer() {
    fechar();
}

void CommandServer::log(const QString& texto) const {
    if (log_) log_(texto);
}

bool CommandServer::abrir(quint16 porta, QString* erro) {
    // listen fails on a server that is already listening, so an open port is closed first, along
    // with its clients.
    fechar();
    // Nobody but this machine may be served: nothing beyond loopback needs to hear.
    const QHostAddress onde =
        permitidos_.loopbackOnly() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress::Any;
    if (server_.listen(onde, porta)) return true;
    if (erro) *erro = server_.errorString();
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
    // Several clients may be waiting behind one signal, so the loop runs until none is left.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        const QHostAddress peer = plainAddress(s->peerAddress());
        if (!permitidos_.allows(peer)) {
            const QString texto = peer.toString();
            // An address is logged on its first refusal only, and no longer once the set is full,
            // which bounds both the log and the memory. The refusal itself is sent every time.
            if (!recusadosAvisados_.contains(texto) &&
                recusadosAvisados_.size() < kMaxRecusadosLembrados) {
                recusadosAvisados_.insert(texto);
                log(QStringLiteral("Porta de comandos: conexão de %1 recusada (só o próprio "
                                   "computador e o endereço do Portix, IPCONTROLADOR, são "
                                   "atendidos).")
                        .arg(texto));
            }
            recusar(s, QStringLiteral("endereço não autorizado"));
            continue;
        }
        if (clientes_.size() >= maxClientes_) {
            // Logged once per time the limit is reached; the disconnect handler arms it again when
            // a place becomes free.
            if (!limiteAvisado_) {
                limiteAvisado_ = true;
                log(QStringLiteral("Porta de comandos: limite de %1 clientes atingido; conexão "
                                   "de %2 recusada.")
                        .arg(maxClientes_)
                        .arg(peer.toString()));
            }
            recusar(s, QStringLiteral("limite de clientes"));
            continue;
        }
        clientes_.insert(s, {});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { aoLer(s); });
        // Client errors are silenced: the connection simply goes.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            clientes_.remove(s);
            if (clientes_.size() < maxClientes_) limiteAvisado_ = false;
            s->deleteLater();
        });
    }
}

void CommandServer::aoLer(QTcpSocket* socket) {
    auto it = clientes_.find(socket);
    if (it == clientes_.end()) return;
    // `c` refers into the map, so it must not be used after anything that may remove this client,
    // such as the emit below.
    Cliente& c = it.value();
    // Read no more than a line can hold, so one client never makes the buffer grow.
    while (socket->bytesAvailable() > 0) {
        const QByteArray chegou = socket->read(kTamanhoMaximoLinha);
        const int fim = chegou.indexOf('\r');
        if (fim < 0) {
            // The rest of an overlong line is still read, or it would stay in the socket, but it
            // is not stored.
            if (c.descartando) continue;
            c.buffer += chegou;
            if (c.buffer.size() > kTamanhoMaximoLinha) {
                if (!c.avisadoLongo) {
                    c.avisadoLongo = true;
                    log(QStringLiteral("Porta de comandos: linha de mais de %1 bytes sem fim de "
                                       "linha descartada.")
                            .arg(kTamanhoMaximoLinha));
                }
                c.buffer.clear();
                c.descartando = true;
            }
            continue;
        }
        if (c.descartando) {
            // The end of the overlong line: nothing of it runs.
            c.descartando = false;
            c.buffer.clear();
            continue;
        }
        // A line may arrive in pieces: "7;1" and then ";S" with its carriage return join to
        // "7;1;S".
        c.buffer += chegou.left(fim);
        // Pieces that fit one by one can exceed the limit together. descartando stays off here,
        // since the end of this line has already been read.
        if (c.buffer.size() > kTamanhoMaximoLinha) {
            if (!c.avisadoLongo) {
                c.avisadoLongo = true;
                log(QStringLiteral("Porta de comandos: linha de mais de %1 bytes descartada.")
                        .arg(kTamanhoMaximoLinha));
            }
            c.buffer.clear();
            continue;
        }
        // The line before the first carriage return runs; whatever followed it in the
        // same read is dropped with the buffer, as the main application expects.
        if (fim + 1 < chegou.size() && !c.avisadoSobra) {
            c.avisadoSobra = true;
            log(
                QStringLiteral("Porta de comandos: texto após o fim de um comando descartado "
                               "(um comando por envio)."));
        }
        const QString linha = fromWin1252(c.buffer);
        // Emptied before the emit, because the handler may close the port and take this entry with
        // it.
        c.buffer.clear();
        // Draining the rest of this read keeps the one-command-per-read rule.
        socket->readAll();
        emit comandoRecebido(linha);
        return;  // `socket` may be gone now (command 1126 closes the port)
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
