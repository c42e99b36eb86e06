#include "support/server_ports.h"

#include <QSqlQuery>
#include <QTcpServer>

namespace zelvar::test {

quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool setServerPorts(QSqlDatabase db, quint16 terminalPort, quint16 commandPort) {
    if (commandPort < 2) return false;
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = ?, PORTACONTROLADOR = ?"));
    q.addBindValue(QString::number(terminalPort));
    q.addBindValue(QString::number(commandPort - 1));
    return q.exec() && q.numRowsAffected() > 0;
}

}  // namespace zelvar::test
