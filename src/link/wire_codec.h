#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Frames of the terminal link: a fixed 12-byte header (magic, version, type, sequence,
// payload length) followed by a bounded payload. Pure code, no sockets, so both ends and
// the tests share one definition of the bytes.
namespace zelvar {

inline constexpr quint8 kWireVersion = 1;
inline constexpr int kWireHeaderSize = 12;
// Largest block any command or reply carries: the extended access-list image.
inline constexpr int kWireMaxData = 131072;
// Command header (kind, command, packet, reply size) on top of the largest block.
inline constexpr int kWireMaxPayload = kWireMaxData + 16;
inline constexpr int kWireNonceSize = 16;
inline constexpr int kWireProofSize = 32;
inline constexpr int kWireMaxTicket = 64;
inline constexpr int kWireMaxReasonText = 200;

enum class WireType : quint8 {
    Challenge = 1,
    Hello = 2,
    Welcome = 3,
    Refuse = 4,
    Command = 10,
    Ack = 11,
    Nack = 12,
    Data = 13,
    Ticket = 20,
    TicketResponse = 21,
};

struct WireFrame {
    quint8 version = kWireVersion;
    WireType type = WireType::Welcome;
    quint32 seq = 0;
    QByteArray payload;
};

QByteArray encodeFrame(const WireFrame& frame);

// Cuts a byte stream into frames. After an error it stays in error: the stream cannot be
// resynchronised, so the connection must be closed. A frame's declared length is checked
// against its type's limit (and the cap, when set) as soon as its header is in, so no
// more than one bounded frame is ever waited for.
class WireDecoder {
  public:
    enum class Status { NeedMore, Frame, Error };

    void feed(const QByteArray& bytes);
    // Takes the next whole frame out of the buffer.
    Status next(WireFrame& out);
    const QString& error() const { return error_; }
    // Bytes received and not yet taken as frames.
    qsizetype buffered() const { return buffer_.size() - pos_; }
    // Only these types, and payloads of at most maxPayload bytes, are accepted from here
    // on (for instance, only a hello before identification). Empty types: any type.
    void restrict(QList<WireType> types, int maxPayload);
    void lift() { restrict({}, kWireMaxPayload); }

  private:
    QByteArray buffer_;
    qsizetype pos_ = 0;  // start of the bytes not yet taken
    QList<WireType> allowed_;
    int cap_ = kWireMaxPayload;
    QString error_;
};

// Payloads. Each decode returns nothing when the size or a field is out of range.

enum class RefuseReason : quint8 {
    Version = 1,
    Authentication = 2,
    Address = 3,
    Duplicate = 4,
    Protocol = 5,     // a malformed hello
    NotInRoster = 6,  // no terminal of the roster has this number
};

struct HelloPayload {
    qint32 numero = 0;
    QByteArray proof;  // empty, or kWireProofSize bytes
};
QByteArray encodeHello(const HelloPayload& hello);
std::optional<HelloPayload> decodeHello(const QByteArray& payload);

struct RefusePayload {
    RefuseReason reason = RefuseReason::Protocol;
    QString text;
};
QByteArray encodeRefuse(const RefusePayload& refuse);
std::optional<RefusePayload> decodeRefuse(const QByteArray& payload);

enum class CommandKind : quint8 { Send = 0, Receive = 1 };

struct CommandPayload {
    CommandKind kind = CommandKind::Send;
    quint8 comando = 0;
    quint8 numeroPacote = 0;
    quint32 tamanhoResposta = 0;
    QByteArray pacote;
};
QByteArray encodeCommand(const CommandPayload& command);
std::optional<CommandPayload> decodeCommand(const QByteArray& payload);

// ACK, NACK and DATA share one payload: the command byte, then the data (DATA only).
struct ReplyPayload {
    quint8 comando = 0;
    QByteArray data;
};
QByteArray encodeReply(const ReplyPayload& reply);
std::optional<ReplyPayload> decodeReply(WireType type, const QByteArray& payload);

struct TicketPayload {
    bool answerAck = false;
    QByteArray bytes;  // 1 .. kWireMaxTicket
};
QByteArray encodeTicket(const TicketPayload& ticket);
std::optional<TicketPayload> decodeTicket(const QByteArray& payload);

// Proof of the site key for one identification: HMAC-SHA256 over the server's nonce,
// a domain tag and the terminal number.
QByteArray siteKeyProof(const QByteArray& key, const QByteArray& nonce, qint32 numero);

}  // namespace zelvar
