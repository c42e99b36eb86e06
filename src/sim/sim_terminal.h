#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <deque>
#include <optional>

#include "common/clock.h"
#include "link/terminal_endpoint.h"
#include "sim/terminal_model.h"

namespace zelvar::sim {

// A server a terminal knows: it tries them in turn.
struct ServerAddress {
    QHostAddress host;
    quint16 port = 0;
};

// Faults a terminal can be told to show.
enum class Fault { None, Nack, Silent, Late, Garbage };
QString toString(Fault f);
std::optional<Fault> parseFault(const QString& text);

// One simulated terminal on the wire: the model behind the terminal side of the link.
// It answers each command through the model (or shows its fault), sends the model's
// tickets, and comes back by itself some time after the server dropped it. Its delays run
// on zelvar::clock() when tick() is called.
class SimTerminal : public QObject {
    Q_OBJECT
  public:
    explicit SimTerminal(TerminalSpec fleetEntry, QObject* parent = nullptr);

    // The pause before trying the next server of a list.
    static constexpr qint64 kNextServerMs = 200;

    TerminalModel& model() { return model_; }
    const TerminalModel& model() const { return model_; }
    TerminalEndpoint& endpoint() { return endpoint_; }
    int numero() const { return model_.numero(); }

    void setSiteKey(const QByteArray& key) { endpoint_.setSiteKey(key); }
    void setLocalAddress(const QHostAddress& a) { endpoint_.setLocalAddress(a); }
    void connectTo(const QHostAddress& host, quint16 port);
    // Connects to the first of `servers`; whenever the connection is refused, drops or
    // goes silent it tries the next one, a moment later, and after a whole round that
    // found none it waits the reconnect delay.
    void connectTo(const QList<ServerAddress>& servers);
    // The index in the servers given of the one it connects to now.
    int serverIndex() const { return current_; }
    // A server that sent nothing for this long is taken for gone (a paused process keeps
    // its connections open): the terminal drops it and tries the next. 0: never.
    void setServerSilenceMs(qint64 ms) { silenceMs_ = ms; }
    // Drops the connection and stays away until comeBack().
    void dropConnection();
    void comeBack();

    void setFault(Fault f) { fault_ = f; }
    Fault fault() const { return fault_; }
    // How long a late answer waits; past the link's command limit by default.
    void setLateDelayMs(qint64 ms) { lateDelayMs_ = ms; }
    // Pause before connecting again after the server dropped the terminal; negative: never.
    void setReconnectDelayMs(qint64 ms) { reconnectDelayMs_ = ms; }

    // Answers the server gave to a stored ticket that was not the one waiting for its
    // answer (a copy already answered, or none sent): a server that answers one ticket
    // behind shows here.
    int strayTicketAnswers() const { return strayTicketAnswers_; }

    // Runs due delays: the model's, late answers, coming back.
    void tick();
    // Sends the tickets the model has ready (after every input).
    void flush();

  signals:
    // After the model has handled a command (faults included).
    void commandHandled(int numero, quint8 comando);
    void ticketSent(int numero, const QByteArray& bytes);

  private:
    void onCommand(const LinkCommand& command);
    void answer(const LinkCommand& command, const Reply& reply);
    void onTicketAnswered(quint32 seq, quint8 resposta);
    void onDisconnected();
    void heard() { lastHeardMs_ = clock().tickMs(); }
    void reconnectNow();

    TerminalModel model_;
    TerminalEndpoint endpoint_;
    Fault fault_ = Fault::None;
    qint64 lateDelayMs_ = 15'000;
    qint64 reconnectDelayMs_ = 2'000;
    bool stayAway_ = false;
    QList<ServerAddress> servers_;
    int current_ = 0;
    int triesSinceOnline_ = 0;
    qint64 silenceMs_ = 0;
    qint64 lastHeardMs_ = 0;
    qint64 reconnectAtMs_ = -1;
    quint32 storedSeq_ = 0;
    int strayTicketAnswers_ = 0;
    struct Pending {
        qint64 dueMs;
        LinkCommand command;
        Reply reply;
    };
    std::deque<Pending> late_;
};

}  // namespace zelvar::sim
