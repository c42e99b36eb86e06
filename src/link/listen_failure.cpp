#include "link/listen_failure.h"

#include <QTcpServer>

namespace zelvar {

namespace {

QString reason(const QTcpServer& server) {
    switch (server.serverError()) {
        case QAbstractSocket::AddressInUseError:
            return QStringLiteral("já está em uso por outro programa");
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("sem permissão (uma porta abaixo de 1024 pede privilégio)");
        case QAbstractSocket::SocketAddressNotAvailableError:
            return QStringLiteral("o endereço não é deste computador");
        case QAbstractSocket::UnsupportedSocketOperationError:
            return QStringLiteral("o sistema não aceita esse endereço");
        default:
            return server.errorString();
    }
}

}  // namespace

QString listenAddressText(const QHostAddress& address) {
    if (address == QHostAddress(QHostAddress::Any) ||
        address == QHostAddress(QHostAddress::AnyIPv4) ||
        address == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("todos os endereços");
    return address.toString();
}

QString listenFailure(const QString& which, quint16 port, const QHostAddress& address,
                      const QTcpServer& server) {
    return QStringLiteral("Porta %1 %2 em %3: %4.")
        .arg(which)
        .arg(port)
        .arg(listenAddressText(address), reason(server));
}

}  // namespace zelvar
