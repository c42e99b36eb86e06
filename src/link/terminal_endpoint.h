#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <optional>

#include "link/bound_log.h"
#include "link/wire_codec.h"

namespace zelvar {

// One command as a terminal receives it; replies name it by its sequence number.
struct LinkCommand {
    quint32 seq = 0;
    CommandKind kind = CommandKind::Send;
    quint8 comando = 0;
    quint8 numeroPacote = 0;
    quint32 tamanhoResposta = 0;
    QByteArray pacote;
};

// What a terminal can be told to do to the next frame it sends after the handshake, to see
// the server refuse it: flip a byte (altered), send it twice (replayed), send it after the
// one that follows it (reordered), or cut its seal off (truncated).
enum class FrameTamper { None, Altered, Replayed, Reordered, Truncated };
QString toString(FrameTamper t);
std::optional<FrameTamper> parseFrameTamper(const QString& text);

// The terminal's end of the link: connects to the server, identifies itself, hands the
// commands it receives to its owner and carries the owner's replies and tickets back.
// It decides nothing about the commands; a simulated terminal is built on top of it.
class TerminalEndpoint : public QObject {
    Q_OBJECT
  public:
    enum class State { Disconnected, Connecting, Identifying, Online };

    explicit TerminalEndpoint(qint32 numero, QObject* parent = nullptr);
    ~TerminalEndpoint() override;

    qint32 numero() const { return numero_; }
    State state() const { return state_; }
    bool isOnline() const { return state_ == State::Online; }
    // The last refusal the server sent, if any.
    std::optional<RefusePayload> lastRefusal() const { return lastRefusal_; }

    void setSiteKey(const QByteArray& key) { siteKey_ = key; }
    // Local address to connect from (any address of the loopback network works on Linux).
    void setLocalAddress(const QHostAddress& address) { localAddress_ = address; }

    void connectToServer(const QHostAddress& host, quint16 port);
    // Connects again to the last server.
    void reconnect();
    void disconnectFromServer();

    // Replies to a command; false when not online.
    bool ack(const LinkCommand& command);
    bool nack(const LinkCommand& command);
    bool reply(const LinkCommand& command, const QByteArray& data);
    // Sends a ticket; returns its number, or 0 when not online or the size is invalid.
    quint32 sendTicket(const QByteArray& bytes, bool answerAck);
    // Writes bytes as they are, for fault injection.
    void sendRaw(const QByteArray& bytes);
    // The next frame sent after the handshake goes out tampered with (once).
    void tamperNext(FrameTamper tamper) { tamper_ = tamper; }
    FrameTamper pendingTamper() const { return tamper_; }
    // Whether this connection's frames are sealed (a keyed handshake).
    bool sealed() const { return opener_.has_value(); }
    // Hands what was written so far to the system now, without waiting for the event
    // loop (a test that times what follows a ticket from the moment it left).
    void flushNow();

  signals:
    void online();
    void refused(zelvar::RefuseReason reason, const QString& text);
    void commandReceived(const zelvar::LinkCommand& command);
    void ticketAnswered(quint32 ticketSeq, quint8 resposta);
    void disconnected();

  private:
    void onReadyRead();
    void onSocketGone();
    // Returns false when the frame closed the connection.
    bool handleFrame(const WireFrame& frame);
    bool write(WireType type, quint32 seq, const QByteArray& payload,
               quint8 version = kWireVersion);
    // Applies the tamper asked for, if any, and writes.
    void writeAfterHandshake(QByteArray bytes);
    void dropSocket(const QString& reason);
    // A frame of the server's that failed its seal: one line per quiet period.
    void sealFailed(const QString& text);

    qint32 numero_;
    QByteArray siteKey_;
    QHostAddress localAddress_;
    QHostAddress host_;
    quint16 port_ = 0;
    QPointer<QTcpSocket> socket_;
    WireDecoder decoder_;
    State state_ = State::Disconnected;
    quint32 nextTicketSeq_ = 1;
    std::optional<RefusePayload> lastRefusal_;
    QByteArray nonce_;  // this connection's, in the hello
    std::optional<SessionSecrets> secrets_;
    std::optional<FrameSealer> sealer_;
    std::optional<FrameOpener> opener_;
    FrameTamper tamper_ = FrameTamper::None;
    QByteArray held_;  // a frame held back to be sent after the next one
    BoundLog sealLog_;
};

}  // namespace zelvar

Q_DECLARE_METATYPE(zelvar::LinkCommand)
