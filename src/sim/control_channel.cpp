/*
 * Passes command lines from TCP clients and standard input to the simulator and writes back what
 * it returns. Both sources share answer(), so a command behaves the same from either, and commands
 * run one after another on the event loop. Sockets are handled by signals, standard input by a
 * notifier that readStdin() creates.
 */
#include "sim/control_channel.h"

#include <QTcpSocket>
#include <cstdio>

#include "sim/simulator.h"

namespace zelvar::sim {

ControlChannel::ControlChannel(Simulator& sim, QObject* parent) : QObject(parent), sim_(sim) {
    connect(&server_, &QTcpServer::newConnection, this, &ControlChannel::onConnection);
}

bool ControlChannel::listen(quint16 port, const QHostAddress& address) {
    return server_.listen(address, port);
}

QString ControlChannel::answer(const QString& line) {
    const QString text = line.trimmed();
    // A blank line runs nothing and gets no answer, not even a line break.
    if (text.isEmpty()) return {};
    return sim_.execute(text) + u'\n';
}

void ControlChannel::onConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // One readyRead may bring several commands; an unfinished line stays buffered until
            // more data arrives.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLine + 2);
                if (!line.endsWith('\n')) break;
                socket->write(answer(QString::fromUtf8(line)).toUtf8());
            }
            if (socket->bytesAvailable() > kMaxLine) {
                qWarning("zelvar-sim: control line longer than %d bytes; connection closed",
                         kMaxLine);
                socket->write("error: line too long\n");
                socket->disconnectFromHost();
            }
        });
    }
}

void ControlChannel::readStdin() {
    // A second call changes nothing.
    if (stdinNotifier_) return;
    if (!stdin_.open(stdin, QIODevice::ReadOnly) || !stdout_.open(stdout, QIODevice::WriteOnly))
        return;
    stdinNotifier_ = new QSocketNotifier(stdin_.handle(), QSocketNotifier::Read, this);
    connect(stdinNotifier_, &QSocketNotifier::activated, this, [this] {
        const QByteArray line = stdin_.readLine(kMaxLine);
        // A blank line still holds its line break, so empty means the input ended. The notifier is
        // switched off because a descriptor at its end stays readable and would keep firing.
        if (line.isEmpty()) {
            stdinNotifier_->setEnabled(false);
            emit stdinClosed();
            return;
        }
        stdout_.write(answer(QString::fromUtf8(line)).toUtf8());
        stdout_.flush();
    });
}

}  // namespace zelvar::sim
