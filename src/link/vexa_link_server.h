#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>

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
};

// The server side of the terminal link: listens on InitComm's port, identifies terminals
// and carries commands, replies and tickets. Time limits are measured on the process
// clock and checked by poll(), which a timer calls and tests may call directly.
class VexaLinkServer final : public TVexaInterface {
    Q_OBJECT
  public:
    explicit VexaLinkServer(QObject* parent = nullptr);
    ~VexaLinkServer() override;

    qint16 InitComm(int porta) override;
    qint16 FinishComm() override;
    qint16 SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                    quint8 numeroPacote) override;
    qint16 ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) override;
    qint16 SendResponse(int numeroVexa, quint8 resposta) override;
    void setExpectedAddress(int numeroVexa, const QString& endereco) override;
    void setSiteKey(const QByteArray& key) override { siteKey_ = key; }

    // Whose frames the link trace prints when zelvar.link.frames is on (all by default).
    void setTraceTerminals(const LinkTraceFilter& filter) { trace_ = filter; }

    void setLimits(const LinkLimits& limits);
    const LinkLimits& limits() const { return limits_; }
    // The port actually listened on (useful with InitComm(0)).
    quint16 serverPort() const { return server_.serverPort(); }
    bool isConnected(int numeroVexa) const { return byNumero_.contains(numeroVexa); }
    int connectedCount() const { return int(byNumero_.size()); }

    // Checks identification and command time limits against the process clock.
    void poll();

  private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool handleFrame(LinkSession& s, const WireFrame& frame);
    bool handleHello(LinkSession& s, const WireFrame& frame);
    bool handleReply(LinkSession& s, const WireFrame& frame);
    bool handleTicket(LinkSession& s, const WireFrame& frame);
    void refuse(LinkSession& s, RefuseReason reason, const QString& toPeer, const QString& toLog);
    // Closes one connection; fault marks a protocol error or a dead peer (logged as a warning).
    void closeSession(LinkSession& s, const QString& reason, bool fault = true);
    qint16 enqueue(int numeroVexa, CommandPayload command);
    void sendNext(LinkSession& s);
    void write(LinkSession& s, WireType type, quint32 seq, const QByteArray& payload);
    void traceFrame(const LinkSession& s, FrameDirection direction, const WireFrame& frame) const;
    // Raises an event from the event loop, never from inside a socket handler, and not
    // at all once communication has been finished since.
    void post(std::function<void()> event);

    QTcpServer server_;
    QTimer pollTimer_;
    LinkLimits limits_;
    LinkTraceFilter trace_ = LinkTraceFilter::all();
    QByteArray siteKey_;
    // Addresses from the terminal table; an unreadable address refuses every connection.
    QHash<int, QHostAddress> expected_;
    std::unordered_map<QTcpSocket*, std::unique_ptr<LinkSession>> sessions_;
    QHash<int, LinkSession*> byNumero_;
    quint64 generation_ = 0;
};

}  // namespace zelvar
