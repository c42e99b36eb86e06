/*
 * Accepts TCP connections, collects the bytes of each in buffers_ until the sender falls quiet,
 * then writes back the configured answer. An entry in buffers_ marks a live connection: away(), an
 * oversized request and a disconnect take the socket out, and the quiet timer and delayed answers
 * look there before they touch it. execute() changes the same settings as the setters, and
 * respond() reads them afresh for each request.
 */
#include "sim/orvalo_stand_in.h"

#include <QTcpSocket>
#include <QTimer>

#include "common/win1252.h"

namespace zelvar::sim {

namespace {

std::optional<OrvaloStandIn::Answer> parseAnswer(const QString& word) {
    if (word == QLatin1String("grant")) return OrvaloStandIn::Answer::Grant;
    if (word == QLatin1String("refuse")) return OrvaloStandIn::Answer::Refuse;
    if (word == QLatin1String("silent")) return OrvaloStandIn::Answer::Silent;
    return std::nullopt;
}

}  // namespace

OrvaloStandIn::OrvaloStandIn(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &OrvaloStandIn::onConnection);
}

OrvaloStandIn::~OrvaloStandIn() {
    away();
}

bool OrvaloStandIn::listen(quint16 port, const QHostAddress& address) {
    if (server_.isListening()) return true;
    // Coming back keeps the port it had.
    if (port == 0) port = port_;
    // A failed attempt leaves port_ and address_ alone, so "back" can be tried again with the same
    // place.
    if (!server_.listen(address, port)) return false;
    // With port 0 the system picks the number, so it is read back here.
    port_ = server_.serverPort();
    address_ = address;
    return true;
}

void OrvaloStandIn::away() {
    server_.close();
    // The sockets are copied out and their signals to this object cut before abort(), which would
    // otherwise run the disconnected handler in the middle of the loop.
    const auto sockets = buffers_.keys();
    buffers_.clear();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void OrvaloStandIn::onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        buffers_.insert(s, {});
        // Each piece of data restarts the timer, so a request split over several packets is
        // joined: pieces at 0 and 15 ms are answered at about 35 ms. As a child of the socket the
        // timer is deleted with it.
        auto* quiet = new QTimer(s);
        quiet->setSingleShot(true);
        connect(quiet, &QTimer::timeout, this, [this, s] { respond(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s, quiet] {
            onRead(s);
            // onRead() may just have dropped the socket for its size, and then no answer is due.
            if (buffers_.contains(s)) quiet->start(kQuietMs);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            buffers_.remove(s);
            s->deleteLater();
        });
    }
}

void OrvaloStandIn::onRead(QTcpSocket* s) {
    // Refers into the hash, so b must not be used once remove() has run.
    QByteArray& b = buffers_[s];
    b += s->readAll();
    if (b.size() > kMaxRequest) {
        buffers_.remove(s);
        s->abort();
        s->deleteLater();
    }
}

void OrvaloStandIn::respond(QTcpSocket* s) {
    if (!buffers_.contains(s)) return;
    const QString request = fromWin1252(buffers_.value(s));
    requests_.append(request);
    emit requestReceived(request);
    // Everything after the first ";" is the plate; a request without one gives an empty plate.
    const QString plate = request.section(u';', 1);
    const Answer a = plates_.value(plate, answer_);
    // The connection stays open with nothing written. The request was recorded above, so silent
    // ones are listed too.
    if (a == Answer::Silent) return;
    const QByteArray text = a == Answer::Grant ? "1" : "0";
    // Captures by value because it may run after respond() has returned; by then the peer may have
    // left, hence the second lookup.
    const auto send = [this, s, text] {
        if (!buffers_.contains(s)) return;
        s->write(text);
        s->flush();
    };
    // With the socket as context, a delayed answer is cancelled when the socket is deleted.
    if (delayMs_ > 0)
        QTimer::singleShot(delayMs_, s, send);
    else
        send();
}

// A command must have its exact number of words, except help: "answer" alone ends as an unknown
// command.
QString OrvaloStandIn::execute(const QString& line) {
    const QStringList w = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty()) return QStringLiteral("error: empty command");
    const QString& c = w[0];
    if (c == QLatin1String("answer") && w.size() == 2) {
        const auto a = parseAnswer(w[1]);
        if (!a) return QStringLiteral("error: answer grant|refuse|silent");
        answer_ = *a;
        return QStringLiteral("ok");
    }
    if (c == QLatin1String("delay") && w.size() == 2) {
        bool ok = false;
        const int ms = w[1].toInt(&ok);
        if (!ok || ms < 0) return QStringLiteral("error: delay MS");
        delayMs_ = ms;
        return QStringLiteral("ok");
    }
    if (c == QLatin1String("plate") && w.size() == 3) {
        if (w[2] == QLatin1String("default")) {
            // Later requests for this plate get the general answer again; removing a plate that
            // was never set is also "ok".
            plates_.remove(w[1]);
            return QStringLiteral("ok");
        }
        const auto a = parseAnswer(w[2]);
        if (!a) return QStringLiteral("error: plate PLATE grant|refuse|silent|default");
        plates_.insert(w[1], *a);
        return QStringLiteral("ok");
    }
    if (c == QLatin1String("away") && w.size() == 1) {
        away();
        return QStringLiteral("ok");
    }
    // listen() returns true while already listening, so a repeated "back" is "ok".
    if (c == QLatin1String("back") && w.size() == 1)
        return listen(port_, address_) ? QStringLiteral("ok")
                                       : QStringLiteral("error: ") + server_.errorString();
    if (c == QLatin1String("requests") && w.size() == 1)
        return requests_.isEmpty() ? QStringLiteral("(none)") : requests_.join(u'\n');
    if (c == QLatin1String("help"))
        return QStringLiteral(
            "answer grant|refuse|silent   how every request is answered\n"
            "delay MS                     answer MS milliseconds late\n"
            "plate PLATE grant|refuse|silent|default   an answer of its own for a plate\n"
            "away | back                  stop listening (connections refused) | listen again\n"
            "requests                     the requests received");
    return QStringLiteral("error: unknown command (help lists them)");
}

}  // namespace zelvar::sim
