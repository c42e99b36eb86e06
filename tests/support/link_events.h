/*
 * Turns the signals of a link into text lines that a test can compare. recordLinkEvents connects
 * one lambda per signal, which formats the arguments and hands the line to the caller's function.
 * The lambdas hold copies of that function, so whatever it refers to must outlive the link: no
 * receiver is given, and the connections last until the link is destroyed.
 */
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "link/vexa_interface.h"

namespace zelvar::test {

// Writes every event of the interface down as one line: "connected 5", "ack 5 26",
// "data 5 217 0102", "ticket 5 00ab 1"...
inline void recordLinkEvents(TVexaInterface& link, const std::function<void(QString)>& log) {
    QObject::connect(&link, &TVexaInterface::OnConnected,
                     [log](int n) { log(QStringLiteral("connected %1").arg(n)); });
    QObject::connect(&link, &TVexaInterface::OnDisconnected,
                     [log](int n) { log(QStringLiteral("disconnected %1").arg(n)); });
    QObject::connect(&link, &TVexaInterface::OnAck,
                     [log](int n, quint8 c) { log(QStringLiteral("ack %1 %2").arg(n).arg(c)); });
    QObject::connect(&link, &TVexaInterface::OnNack,
                     [log](int n, quint8 c) { log(QStringLiteral("nack %1 %2").arg(n).arg(c)); });
    QObject::connect(&link, &TVexaInterface::OnTimeout, [log](int n, quint8 c) {
        log(QStringLiteral("timeout %1 %2").arg(n).arg(c));
    });
    QObject::connect(&link, &TVexaInterface::OnData, [log](int n, quint8 c, const QByteArray& d) {
        // Payload bytes are written as lowercase hex without separators; an empty payload leaves
        // the line ending in a space.
        log(QStringLiteral("data %1 %2 %3").arg(n).arg(c).arg(QString::fromLatin1(d.toHex())));
    });
    QObject::connect(&link, &TVexaInterface::OnTicket, [log](int n, const QByteArray& d, bool a) {
        log(QStringLiteral("ticket %1 %2 %3")
                .arg(n)
                .arg(QString::fromLatin1(d.toHex()))
                .arg(a ? 1 : 0));
    });
}

}  // namespace zelvar::test
