/*
 * Joins a terminal's model, which decides, to its endpoint, which talks to the server. A command
 * passes the fault setting, then the model, and its reply goes back through the endpoint, followed
 * by the tickets the model has queued. Losing the server moves on to the next address and sets a
 * time for the new attempt. Late replies, timed reconnections and the silence limit all depend on
 * tick() being called regularly.
 */
#include "sim/sim_terminal.h"

#include <algorithm>

#include "common/clock.h"
#include "sim/sim_log.h"

namespace zelvar::sim {

QString toString(Fault f) {
    switch (f) {
        case Fault::None:
            return QStringLiteral("none");
        case Fault::Nack:
            return QStringLiteral("nack");
        case Fault::Silent:
            return QStringLiteral("silent");
        case Fault::Late:
            return QStringLiteral("late");
        case Fault::Garbage:
            return QStringLiteral("garbage");
    }
    return {};
}

// Matches against toString, ignoring case and outer blanks; a new fault must be added to this list
// as well to be recognised.
std::optional<Fault> parseFault(const QString& text) {
    for (Fault f : {Fault::None, Fault::Nack, Fault::Silent, Fault::Late, Fault::Garbage})
        if (text.trimmed().toLower() == toString(f)) return f;
    return std::nullopt;
}

// The argument is moved into model_, so endpoint_ takes the number from there; model_ must stay
// declared before endpoint_.
SimTerminal::SimTerminal(TerminalSpec fleetEntry, QObject* parent)
    : QObject(parent), model_(std::move(fleetEntry)), endpoint_(model_.numero()) {
    connect(&endpoint_, &TerminalEndpoint::online, this, [this] {
        reconnectAtMs_ = -1;
        triesSinceOnline_ = 0;
        heard();
        model_.onConnected();
    });
    connect(&endpoint_, &TerminalEndpoint::commandReceived, this, &SimTerminal::onCommand);
    connect(&endpoint_, &TerminalEndpoint::ticketAnswered, this, &SimTerminal::onTicketAnswered);
    connect(&endpoint_, &TerminalEndpoint::commandReceived, this, [this] { heard(); });
    connect(&endpoint_, &TerminalEndpoint::ticketAnswered, this, [this] { heard(); });
    connect(&endpoint_, &TerminalEndpoint::disconnected, this, &SimTerminal::onDisconnected);
}

void SimTerminal::connectTo(const QHostAddress& host, quint16 port) {
    connectTo(QList<ServerAddress>{{host, port}});
}

void SimTerminal::connectTo(const QList<ServerAddress>& servers) {
    stayAway_ = false;
    servers_ = servers;
    current_ = 0;
    triesSinceOnline_ = 0;
    reconnectNow();
}

void SimTerminal::reconnectNow() {
    if (servers_.isEmpty()) {
        endpoint_.reconnect();
        return;
    }
    const ServerAddress& s = servers_.at(current_);
    endpoint_.connectToServer(s.host, s.port);
}

// stayAway_ is set before disconnecting, so that onDisconnected neither changes server nor
// schedules a new attempt. The away state lasts until comeBack or connectTo.
void SimTerminal::dropConnection() {
    stayAway_ = true;
    endpoint_.disconnectFromServer();
    onDisconnected();
}

void SimTerminal::comeBack() {
    stayAway_ = false;
    // Cleared so that tick() does not make a second, scheduled attempt after this one.
    reconnectAtMs_ = -1;
    if (endpoint_.state() == TerminalEndpoint::State::Disconnected) reconnectNow();
}

void SimTerminal::onDisconnected() {
    if (model_.connected()) model_.onDisconnected();
    // The awaited ticket and the delayed replies belong to the lost connection and must not be
    // matched or sent on the next.
    storedSeq_ = 0;
    late_.clear();
    // The next server at once; the full delay only after a round that found none.
    qint64 delay = reconnectDelayMs_;
    if (servers_.size() > 1 && !stayAway_) {
        current_ = (current_ + 1) % int(servers_.size());
        ++triesSinceOnline_;
        // With three servers, losses 1 and 2 wait at most kNextServerMs and loss 3 waits the full
        // delay. A successful connection resets the count.
        if (triesSinceOnline_ % servers_.size() != 0)
            delay = std::min<qint64>(delay, kNextServerMs);
    }
    // A negative reconnectDelayMs_ turns automatic reconnection off.
    if (!stayAway_ && reconnectDelayMs_ >= 0) reconnectAtMs_ = clock().tickMs() + delay;
}

void SimTerminal::onCommand(const LinkCommand& command) {
    // Silent, Nack and Garbage return before the model sees the command, so its state stays
    // unchanged; commandHandled is still emitted.
    switch (fault_) {
        case Fault::Silent:
            emit commandHandled(numero(), command.comando);
            return;
        case Fault::Nack:
            endpoint_.nack(command);
            emit commandHandled(numero(), command.comando);
            return;
        case Fault::Garbage:
            // Not a frame at all: the server must close this one connection.
            endpoint_.sendRaw(QByteArray("\xDE\xAD\xBE\xEF garbage from a confused terminal"));
            emit commandHandled(numero(), command.comando);
            return;
        default:
            break;
    }
    const Reply reply =
        command.kind == CommandKind::Receive
            ? model_.onReceiveData(command.comando, int(command.tamanhoResposta))
            : model_.onSendData(command.comando, command.pacote, command.numeroPacote);
    // The model has already carried out the command; only its reply waits.
    if (fault_ == Fault::Late) {
        late_.push_back({clock().tickMs() + lateDelayMs_, command, reply});
    } else {
        answer(command, reply);
    }
    emit commandHandled(numero(), command.comando);
}

void SimTerminal::answer(const LinkCommand& command, const Reply& reply) {
    switch (reply.kind) {
        case Reply::Kind::Ack:
            endpoint_.ack(command);
            break;
        case Reply::Kind::Nack:
            endpoint_.nack(command);
            break;
        case Reply::Kind::Data:
            endpoint_.reply(command, reply.data);
            break;
    }
    // Tickets a reply set off (collection) follow the reply.
    flush();
}

void SimTerminal::flush() {
    // Checked before takeOutgoing, so that tickets made while offline stay in the model until the
    // link is up.
    if (!endpoint_.isOnline()) return;
    for (const QByteArray& t : model_.takeOutgoing()) {
        // A first byte of 0 marks a stored ticket, the kind whose answer the model is told of.
        const bool stored = !t.isEmpty() && t[0] == '\0';
        const quint32 seq = endpoint_.sendTicket(t, stored);
        if (stored) storedSeq_ = seq;
        emit ticketSent(numero(), t);
    }
}

void SimTerminal::onTicketAnswered(quint32 seq, quint8 resposta) {
    // Zero means that no stored ticket is waiting. Answers to other tickets are just counted and
    // never reach the model.
    if (seq == 0 || seq != storedSeq_) {
        ++strayTicketAnswers_;
        return;
    }
    storedSeq_ = 0;
    model_.onTicketResponse(resposta);
    // Sends at once whatever the model queued in response, without waiting for the next tick.
    flush();
}

void SimTerminal::tick() {
    const qint64 now = clock().tickMs();
    model_.tick();
    // Replies leave in arrival order: if the delay is shortened midway, a newer reply still waits
    // behind an older one that is not yet due.
    while (!late_.empty() && late_.front().dueMs <= now) {
        const Pending p = late_.front();
        // Copied and removed before answering, since a disconnection clears late_.
        late_.pop_front();
        answer(p.command, p.reply);
    }
    flush();
    if (reconnectAtMs_ >= 0 && now >= reconnectAtMs_ && !stayAway_ &&
        endpoint_.state() == TerminalEndpoint::State::Disconnected) {
        reconnectAtMs_ = -1;
        reconnectNow();
    }
    // A limit of 0 or less disables this check; with 5000, the link is dropped at 5001 ms of
    // silence, not at 5000.
    if (silenceMs_ > 0 && endpoint_.isOnline() && now - lastHeardMs_ > silenceMs_) {
        qCWarning(lcSim).noquote() << QStringLiteral(
                                          "Vexa %1: servidor em silêncio há %2 ms; tentando o "
                                          "próximo")
                                          .arg(numero())
                                          .arg(now - lastHeardMs_);
        endpoint_.disconnectFromServer();
    }
}

}  // namespace zelvar::sim
