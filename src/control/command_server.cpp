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

bool CommandServer::abrir(quint16 porta, QString* erro) {
    fechar();
    if (server_.listen(QHostAddress::Any, porta)) return true;
    if (erro) *erro = server_.errorString();
    return false;
}

void CommandServer::fechar() {
    server_.close();
    const QList<QTcpSocket*> sockets = buffers_.keys();
    buffers_.clear();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void CommandServer::aoConectar() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        buffers_.insert(s, {});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { aoLer(s); });
        // Client errors are silenced: the connection simply goes.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            buffers_.remove(s);
            s->deleteLater();
        });
    }
}

void CommandServer::aoLer(QTcpSocket* socket) {
    auto it = buffers_.find(socket);
    if (it == buffers_.end()) return;
    QByteArray& buffer = it.value();
    buffer += socket->readAll();
    const int fim = buffer.indexOf('\r');
    if (fim < 0) {
        if (buffer.size() > kTamanhoMaximoLinha) {
            if (log_)
                log_(QStringLiteral("Comando sem fim de linha descartado (%1 bytes).")
                         .arg(buffer.size()));
            buffer.clear();
        }
        return;
    }
    // The line before the first carriage return runs; whatever followed it in the same
    // read is dropped with the buffer, as the main application expects.
    const QString linha = fromWin1252(buffer.left(fim));
    buffer.clear();
    emit comandoRecebido(linha);
}

void CommandServer::SendStatus(const QString& msg) {
    if (debug_ && log_) log_(msg);
    const QByteArray dados = toWin1252(QStringLiteral("11;") + msg + QLatin1Char('\r'));
    const QList<QTcpSocket*> sockets = buffers_.keys();
    for (QTcpSocket* s : sockets)
        if (s->state() == QAbstractSocket::ConnectedState) s->write(dados);
}

}  // namespace zelvar
