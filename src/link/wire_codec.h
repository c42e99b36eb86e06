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

// The version this build speaks: every frame after the handshake is sealed (below).
inline constexpr quint8 kWireVersion = 2;
// The oldest version still accepted from a terminal: no seal, so only on a site without a
// key. The server's own handshake frames (CHALLENGE, REFUSE) carry it, so that such a
// terminal can read them.
inline constexpr quint8 kWireOldestVersion = 1;
inline constexpr int kWireHeaderSize = 12;
// Largest block any command or reply carries: the extended access-list image.
inline constexpr int kWireMaxData = 131072;
// Command header (kind, command, packet, reply size) on top of the largest block.
inline constexpr int kWireMaxPayload = kWireMaxData + 16;
inline constexpr int kWireNonceSize = 16;
inline constexpr int kWireProofSize = 32;
inline constexpr int kWireMaxTicket = 64;
inline constexpr int kWireMaxReasonText = 200;
// The seal that ends every frame after a keyed handshake: the frame's counter in its
// direction (8 bytes, from 1) and the first 16 bytes of its HMAC-SHA256.
inline constexpr int kWireCounterSize = 8;
inline constexpr int kWireTagSize = 16;
inline constexpr int kWireSealSize = kWireCounterSize + kWireTagSize;
// The largest hello: number, proof length, proof, and the terminal's nonce.
inline constexpr int kWireMaxHello = 5 + kWireProofSize + kWireNonceSize;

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
    // Every frame from here on may carry a seal of this many bytes on top of what its
    // type carries (whether it does is the seal's own check).
    void expectSeal(int bytes) { seal_ = bytes; }

  private:
    QByteArray buffer_;
    qsizetype pos_ = 0;  // start of the bytes not yet taken
    QList<WireType> allowed_;
    int cap_ = kWireMaxPayload;
    int seal_ = 0;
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

// Version 1: number, proof length, proof. Version 2 adds the terminal's nonce at the end.
struct HelloPayload {
    qint32 numero = 0;
    QByteArray proof;  // empty, or kWireProofSize bytes
    QByteArray nonce;  // version 2: kWireNonceSize bytes; version 1: empty
};
QByteArray encodeHello(const HelloPayload& hello);
std::optional<HelloPayload> decodeHello(const QByteArray& payload,
                                        quint8 version = kWireOldestVersion);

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

// Constant-time comparison (for proofs and tags): the time does not depend on where the
// first difference is.
bool sameBytes(const QByteArray& a, const QByteArray& b);

// What one keyed handshake derives from the site key and both nonces. The key itself
// never travels; neither does anything derived from it but proofs and tags.
struct SessionSecrets {
    QByteArray terminalProof;  // in the HELLO: the terminal holds the key
    QByteArray serverProof;    // in the WELCOME: so does the server
    QByteArray toTerminalKey;  // seals frames server -> terminal
    QByteArray toServerKey;    // seals frames terminal -> server
};
SessionSecrets deriveSession(const QByteArray& siteKey, const QByteArray& serverNonce,
                             const QByteArray& terminalNonce, qint32 numero);

// The seal of one direction of one session: each frame gets the next counter and a tag
// over its header, payload and counter. The receiving side accepts each counter once,
// in order.
class FrameSealer {
  public:
    explicit FrameSealer(const QByteArray& key);
    // The frame's bytes with its seal; the header's length covers the seal.
    QByteArray seal(const WireFrame& frame);
    quint64 sent() const { return counter_; }

  private:
    QByteArray key_;
    quint64 counter_ = 0;
};

class FrameOpener {
  public:
    enum class Verdict { Ok, Unsealed, Forged, Repeated, Skipped };
    explicit FrameOpener(const QByteArray& key);
    // Checks a frame as decoded (its payload ending with the seal); on Ok takes the seal
    // off. Anything else leaves the frame as it was: the connection must close.
    Verdict open(WireFrame& frame);
    quint64 received() const { return counter_; }

  private:
    QByteArray key_;
    quint64 counter_ = 0;
};
// "alterado", "repetido"...: what the log says of a verdict.
QString verdictText(FrameOpener::Verdict verdict);

}  // namespace zelvar
