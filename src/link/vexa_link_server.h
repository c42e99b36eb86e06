#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "link/bound_log.h"
#include "link/link_capture.h"
#include "link/link_listener.h"
#include "link/link_reactor.h"
#include "link/link_trace.h"
#include "link/vexa_interface.h"
#include "link/wire_codec.h"

namespace zelvar {

struct LinkSession;

// Tunable limits of the link; every one a named default that a setting may override.
struct LinkLimits {
    qint64 commandTimeoutMs = 10'000;   // unanswered command -> OnTimeout
    qint64 identifyTimeoutMs = 10'000;  // connection without a valid hello -> closed
    int maxQueuedCommands = 4;          // per terminal, the command on the wire included
    int maxConsecutiveTimeouts = 3;     // then the connection is taken for dead
    int maxTicketsAwaitingAnswer = 64;
    int pollIntervalMs = 250;  // how often time limits are checked
    // Connections beyond the roster's size, for terminals coming back while their old
    // connection is not yet known to be dead and for those still identifying.
    int sessionMargin = 8;
    qint64 frameTimeoutMs = 10'000;  // a frame begun must be whole within this
    // Bytes of unfinished frames held for all connections together.
    qint64 maxBufferedBytes = 32 * 1024 * 1024;
    // Refused connections kept open for their refusal to reach the peer.
    int maxRefusedLingering = 64;
};

// The server side of the terminal link: listens on InitComm's port, identifies terminals
// and carries commands, replies and tickets. Time limits are measured on the process
// clock and checked by poll(), which a timer calls and tests may call directly.
//
// The sockets are watched by the reactor (LinkReactor, one epoll set behind one notifier
// of the event loop). What the terminals sent arrives as one batch per wake-up; its
// frames are handled in the order each terminal sent them, and the events they raise are
// raised together once the batch is handled. What is written to a terminal is gathered
// and handed to the reactor once per turn of the event loop: one write for all of a
// terminal's frames of that turn.
class VexaLinkServer final : public TVexaInterface {
    Q_OBJECT
  public:
    explicit VexaLinkServer(QObject* parent = nullptr);
    ~VexaLinkServer() override;

    qint16 InitComm(int porta) override;
    // Why the last InitComm refused, for the operator (the port, the address and the
    // reason); empty after one that opened.
    QString lastError() const override { return lastError_; }
    // The address the terminal port listens on ([Link] ListenAddress); every address of
    // this computer by default. Takes effect at the next InitComm.
    void setListenAddress(const QHostAddress& address) { listenAddress_ = address; }
    const QHostAddress& listenAddress() const { return listenAddress_; }
    qint16 FinishComm() override;
    // Reads what each connection's socket holds (without waiting), decodes it, and raises
    // every event read and not yet raised.
    void entregarRecebidos() override;
    qint16 SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                    quint8 numeroPacote) override;
    qint16 ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) override;
    qint16 SendResponse(int numeroVexa, quint8 resposta) override;
    void setExpectedAddress(int numeroVexa, const QString& endereco) override;
    void setSiteKey(const QByteArray& key) override { siteKey_ = key; }
    // Whether a terminal of the roster with neither a registered address nor a site key
    // to prove is accepted (an explicit setting; off by default).
    void setAllowUnverified(bool allow) { allowUnverified_ = allow; }
    // Whether this server may serve terminals now (a server of a pair that lost its lease
    // may not, even before its loop has heard so): asked at every connection and every
    // batch of frames; when it says no, every connection and the port close at once and
    // nothing received reaches the events.
    void setAdmission(std::function<bool()> admission) { admission_ = std::move(admission); }
    // Logs a warning for each terminal of the roster that has nothing to be checked by
    // (no address, no site key); InitComm calls it. Returns their numbers.
    QList<int> warnUnverified() const;

    // Whose frames the link trace prints when zelvar.link.frames is on (all by default).
    void setTraceTerminals(const LinkTraceFilter& filter) { trace_ = filter; }
    // Whose frames go, as on the wire, to pcap files in `directory` (none by default);
    // from the first frame after each one's identification, its hello.
    void setCaptureTerminals(const QString& directory, const LinkTraceFilter& filter,
                             qint64 maxFileBytes = kCaptureMaxFileBytes) {
        capture_.configure(directory, filter, maxFileBytes);
    }

    void setLimits(const LinkLimits& limits);
    const LinkLimits& limits() const { return limits_; }
    // The port actually listened on (useful with InitComm(0)).
    quint16 serverPort() const { return listener_.serverPort(); }
    bool isConnected(int numeroVexa) const { return byNumero_.contains(numeroVexa); }
    bool inRoster(int numeroVexa) const { return roster_.contains(numeroVexa); }
    int connectedCount() const { return int(byNumero_.size()); }
    // Connections held, identified or not.
    int sessionCount() const { return int(sessions_.size()); }
    // Bytes of unfinished frames held for all connections.
    qint64 bufferedBytes() const { return buffered_; }
    // Connections the roster allows at once.
    int maxSessions() const { return int(roster_.size()) + limits_.sessionMargin; }

    // Checks identification and command time limits against the process clock.
    void poll();

  private:
    struct RosterEntry {
        QString text;          // as registered; empty: no address
        QHostAddress address;  // null when the text is not an address
    };

    void onAccepted(qintptr descriptor);
    // Handles what the reactor received, then raises the events and sends the output.
    void deliverBatch(std::vector<LinkReactor::Received> batch);
    void onReceived(LinkSession& s, const QByteArray& bytes);
    void onPeerGone(LinkSession& s, const QString& error);
    // Makes room for one more connection; false when there is none to make.
    bool makeRoom();
    void closeAll();
    bool admitted();
    // Logs a bound that bit, once per kind and quiet period.
    void boundBit(const QString& kind, const QString& text);
    bool handleFrame(LinkSession& s, WireFrame& frame);
    bool handleHello(LinkSession& s, const WireFrame& frame);
    bool handleReply(LinkSession& s, const WireFrame& frame);
    bool handleTicket(LinkSession& s, const WireFrame& frame);
    void refuse(LinkSession& s, RefuseReason reason, const QString& toPeer, const QString& toLog);
    // Closes one connection; fault marks a protocol error or a dead peer (logged as a
    // warning); logged false when the caller has said it already.
    void closeSession(LinkSession& s, const QString& reason, bool fault = true, bool logged = true);
    // Closes an unidentified connection because a bound bit; one line per kind.
    void dropUnidentified(LinkSession& s, const QString& kind, const QString& text);
    qint16 enqueue(int numeroVexa, CommandPayload command);
    void sendNext(LinkSession& s);
    // In the session's version unless another is given; sealed once the session is.
    void write(LinkSession& s, WireType type, quint32 seq, const QByteArray& payload,
               std::optional<quint8> version = std::nullopt);
    void traceFrame(const LinkSession& s, FrameDirection direction, const WireFrame& frame) const;
    // Raises an event from the event loop, never from inside a socket handler, and not
    // at all once communication has been finished since. Events are raised in the order
    // posted.
    void post(std::function<void()> event);
    void raisePending();
    // Hands the output of every session written to since the last flush to the reactor.
    void flush();
    // flush(), and the end-of-turn timer stopped when it has nothing else to do: it would
    // only cost the loop a pass.
    void flushBeforeWaiting();
    void flushSession(LinkSession& s);
    // The session goes; its connection is aborted (or left to the caller) and its
    // buffered bytes uncounted.
    void forget(LinkSession& s, bool abortConnection = true);

    LinkListener listener_;
    std::unique_ptr<LinkReactor> reactor_;
    QTimer pollTimer_;
    // Runs once the current turn of the event loop is done: raises the events posted and
    // flushes the output written meanwhile. A zero timer, not a posted event: arming it
    // costs no wake-up of the loop.
    QTimer afterTurn_;
    std::deque<std::function<void()>> pending_;
    std::vector<LinkReactor::ConnectionId> dirty_;  // sessions with output to flush
    LinkLimits limits_;
    LinkTraceFilter trace_ = LinkTraceFilter::all();
    LinkCapture capture_;
    QByteArray siteKey_;
    QHostAddress listenAddress_{QHostAddress::Any};
    QString lastError_;
    bool allowUnverified_ = false;
    std::function<bool()> admission_;
    // The terminals that may connect, with their addresses from the terminal table; an
    // unreadable address refuses every connection. Cleared by FinishComm.
    QHash<int, RosterEntry> roster_;
    BoundLog bounds_;
    qint64 buffered_ = 0;
    quint64 accepted_ = 0;
    std::unordered_map<LinkReactor::ConnectionId, std::unique_ptr<LinkSession>> sessions_;
    QHash<int, LinkSession*> byNumero_;
    quint64 generation_ = 0;
};

}  // namespace zelvar
