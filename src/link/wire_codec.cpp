/*
 * Converts the link's messages to bytes and back, and seals and checks them once both ends have
 * derived keys. Incoming bytes go through feed(), next() cuts them into frames,
 * FrameOpener::open() checks and strips the seal where the session has one, and the decoder for
 * the frame's type reads the payload. Outgoing, an encoder builds the payload and encodeFrame() or
 * FrameSealer::seal() puts the header before it. Integers are big-endian throughout. A decoder
 * needs expectSeal() before sealed frames reach next(), and each direction needs one sealer and
 * one opener whose counters advance together.
 */
#include "link/wire_codec.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace zelvar {

namespace {

constexpr char kMagic0 = 'Z';
constexpr char kMagic1 = 'V';

// Largest payload each type may carry; -1 marks an unknown type.
int maxPayloadFor(quint8 type) {
    // A byte that names no WireType matches no case and ends at the -1 below; the cast is well
    // defined because the enum has a fixed underlying type.
    switch (static_cast<WireType>(type)) {
        case WireType::Challenge:
            return kWireNonceSize;
        case WireType::Hello:
            return kWireMaxHello;
        case WireType::Welcome:
            return kWireProofSize;
        case WireType::Refuse:
            return 1 + kWireMaxReasonText;
        case WireType::Command:
            return kWireMaxPayload;
        case WireType::Ack:
        case WireType::Nack:
        case WireType::TicketResponse:
            return 1;
        case WireType::Data:
            return 1 + kWireMaxData;
        case WireType::Ticket:
            return 1 + kWireMaxTicket;
    }
    return -1;
}

void appendU32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// Does no bounds check: the caller must know that four bytes exist from `at` on, as decodeHello
// and decodeCommand do by testing the size first.
quint32 readU32(const QByteArray& in, qsizetype at) {
    return qFromBigEndian<quint32>(in.constData() + at);
}

// Writes the fields at the offsets WireDecoder::next reads: magic at 0 and 1, version at 2, type
// at 3, sequence at 4, length at 8. FrameOpener::open rebuilds a header through it too, so a
// change here also changes the tags.
QByteArray header(quint8 version, WireType type, quint32 seq, qsizetype length) {
    QByteArray out;
    out.reserve(kWireHeaderSize);
    out.append(kMagic0);
    out.append(kMagic1);
    out.append(static_cast<char>(version));
    out.append(static_cast<char>(type));
    appendU32(out, seq);
    appendU32(out, static_cast<quint32>(length));
    return out;
}

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    // Qt takes the message first and the key second, the reverse of this helper's parameters.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// The tag of a sealed frame: its header as sent (the length covering the seal), the
// payload and the counter, under the key of its direction.
QByteArray frameTag(const QByteArray& key, const QByteArray& head, QByteArrayView payload,
                    QByteArrayView counter) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(head);
    mac.addData(payload.data(), payload.size());
    mac.addData(counter.data(), counter.size());
    return mac.result().left(kWireTagSize);
}

}  // namespace

QByteArray encodeFrame(const WireFrame& frame) {
    QByteArray out = header(frame.version, frame.type, frame.seq, frame.payload.size());
    out.append(frame.payload);
    return out;
}

void WireDecoder::feed(const QByteArray& bytes) {
    // next() leaves taken frames in place while other bytes follow them, so they are dropped here
    // in one go; pos_ must return to 0 with them or the next frame would be cut from the wrong
    // offset.
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes);
}

void WireDecoder::restrict(QList<WireType> types, int maxPayload) {
    // Applies to bytes already buffered as well, since next() consults these values only when it
    // examines a frame.
    allowed_ = std::move(types);
    cap_ = maxPayload;
}

WireDecoder::Status WireDecoder::next(WireFrame& out) {
    if (!error_.isEmpty()) return Status::Error;
    const qsizetype available = buffer_.size() - pos_;
    const char* at = buffer_.constData() + pos_;
    // Check what we can as soon as it arrives, so garbage is refused before waiting for
    // a length that will never come.
    if (available >= 1 && at[0] != kMagic0)
        error_ = QStringLiteral("marca de quadro inválida");
    else if (available >= 2 && at[1] != kMagic1)
        error_ = QStringLiteral("marca de quadro inválida");
    if (!error_.isEmpty()) return Status::Error;
    if (available < kWireHeaderSize) return Status::NeedMore;

    const quint8 type = static_cast<quint8>(at[3]);
    int limit = maxPayloadFor(type);
    if (limit < 0) {
        error_ = QStringLiteral("tipo de quadro desconhecido %1").arg(type);
        return Status::Error;
    }
    if (!allowed_.isEmpty() && !allowed_.contains(static_cast<WireType>(type))) {
        error_ = QStringLiteral("quadro do tipo %1 não esperado agora").arg(type);
        return Status::Error;
    }
    // The seal is added after the cap, so a cap counts payload bytes alone. With a 24-byte seal
    // expected, an ACK may declare min(1, 131088) + 24 = 25 bytes. The comparison below is
    // unsigned, so a length of 0xffffffff is refused rather than read as -1.
    limit = qMin(limit, cap_) + seal_;
    const quint32 length = qFromBigEndian<quint32>(at + 8);
    if (length > static_cast<quint32>(limit)) {
        error_ = QStringLiteral("quadro do tipo %1 com %2 bytes (máximo %3)")
                     .arg(type)
                     .arg(length)
                     .arg(limit);
        return Status::Error;
    }
    // Neither pos_ nor `out` has changed yet, so the same header is simply read again after the
    // next feed.
    if (available < kWireHeaderSize + static_cast<qsizetype>(length)) return Status::NeedMore;

    out.version = static_cast<quint8>(at[2]);
    out.type = static_cast<WireType>(type);
    out.seq = qFromBigEndian<quint32>(at + 4);
    out.payload = buffer_.mid(pos_ + kWireHeaderSize, length);
    pos_ += kWireHeaderSize + length;
    // Must stay after the reads through `at`, which points into the buffer released here.
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    }
    return Status::Frame;
}

QByteArray encodeHello(const HelloPayload& hello) {
    QByteArray out;
    appendU32(out, static_cast<quint32>(hello.numero));
    out.append(static_cast<char>(hello.proof.size()));
    out.append(hello.proof);
    out.append(hello.nonce);
    return out;
}

std::optional<HelloPayload> decodeHello(const QByteArray& payload, quint8 version) {
    if (payload.size() < 5) return std::nullopt;
    const quint32 numero = readU32(payload, 0);
    const int proofSize = static_cast<quint8>(payload[4]);
    const int nonceSize = version >= 2 ? kWireNonceSize : 0;
    // The size must match exactly, so neither a short nonce nor trailing bytes pass: version 2
    // takes 5 + 32 + 16 = 53 bytes with a proof and 21 without, version 1 takes 37 or 5. Numbers
    // above 0x7fffffff are refused because they would turn negative as qint32.
    if (numero > 0x7fffffffu || (proofSize != 0 && proofSize != kWireProofSize) ||
        payload.size() != 5 + proofSize + nonceSize)
        return std::nullopt;
    return HelloPayload{static_cast<qint32>(numero), payload.mid(5, proofSize),
                        payload.mid(5 + proofSize)};
}

QByteArray encodeRefuse(const RefusePayload& refuse) {
    QByteArray out(1, static_cast<char>(refuse.reason));
    // The limit counts UTF-8 bytes, not characters, which keeps the payload within what
    // maxPayloadFor and decodeRefuse accept.
    out.append(refuse.text.toUtf8().left(kWireMaxReasonText));
    return out;
}

std::optional<RefusePayload> decodeRefuse(const QByteArray& payload) {
    if (payload.isEmpty() || payload.size() > 1 + kWireMaxReasonText) return std::nullopt;
    return RefusePayload{static_cast<RefuseReason>(static_cast<quint8>(payload[0])),
                         QString::fromUtf8(payload.mid(1))};
}

QByteArray encodeCommand(const CommandPayload& command) {
    QByteArray out;
    out.reserve(7 + command.pacote.size());
    out.append(static_cast<char>(command.kind));
    out.append(static_cast<char>(command.comando));
    out.append(static_cast<char>(command.numeroPacote));
    appendU32(out, command.tamanhoResposta);
    out.append(command.pacote);
    return out;
}

std::optional<CommandPayload> decodeCommand(const QByteArray& payload) {
    // Tighter than the frame limit: the command header takes 7 of the 16 bytes that
    // kWireMaxPayload leaves for it, so 131079 bytes pass here while the decoder lets through
    // 131088.
    if (payload.size() < 7 || payload.size() > 7 + kWireMaxData) return std::nullopt;
    const quint8 kind = static_cast<quint8>(payload[0]);
    if (kind > static_cast<quint8>(CommandKind::Receive)) return std::nullopt;
    CommandPayload c;
    c.kind = static_cast<CommandKind>(kind);
    c.comando = static_cast<quint8>(payload[1]);
    c.numeroPacote = static_cast<quint8>(payload[2]);
    c.tamanhoResposta = readU32(payload, 3);
    c.pacote = payload.mid(7);
    if (c.tamanhoResposta > static_cast<quint32>(kWireMaxData)) return std::nullopt;
    if (c.kind == CommandKind::Receive && !c.pacote.isEmpty()) return std::nullopt;
    return c;
}

QByteArray encodeReply(const ReplyPayload& reply) {
    QByteArray out(1, static_cast<char>(reply.comando));
    out.append(reply.data);
    return out;
}

std::optional<ReplyPayload> decodeReply(WireType type, const QByteArray& payload) {
    if (payload.isEmpty() || payload.size() > 1 + kWireMaxData) return std::nullopt;
    // ACK and NACK are the command byte alone; a DATA of one byte is valid and yields empty data.
    if (type != WireType::Data && payload.size() != 1) return std::nullopt;
    return ReplyPayload{static_cast<quint8>(payload[0]), payload.mid(1)};
}

QByteArray encodeTicket(const TicketPayload& ticket) {
    QByteArray out(1, ticket.answerAck ? '\1' : '\0');
    out.append(ticket.bytes);
    return out;
}

std::optional<TicketPayload> decodeTicket(const QByteArray& payload) {
    // Two bytes is the least, the flag and one ticket byte, so an empty ticket is refused.
    if (payload.size() < 2 || payload.size() > 1 + kWireMaxTicket) return std::nullopt;
    const quint8 flag = static_cast<quint8>(payload[0]);
    if (flag > 1) return std::nullopt;
    return TicketPayload{flag == 1, payload.mid(1)};
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

SessionSecrets deriveSession(const QByteArray& siteKey, const QByteArray& serverNonce,
                             const QByteArray& terminalNonce, qint32 numero) {
    // HKDF-SHA256 (RFC 5869): extract with both nonces as the salt, then one block of
    // output per purpose, each under its own label, every one bound to the terminal.
    const QByteArray prk = hmac(serverNonce + terminalNonce, siteKey);
    QByteArray number;
    appendU32(number, static_cast<quint32>(numero));
    auto expand = [&](const char* label) {
        // The final byte is HKDF's block number; one block gives 32 bytes, exactly kWireProofSize,
        // so no second is needed.
        return hmac(prk, QByteArray("zelvar link 2 ") + label + number + '\x01');
    };
    // Filled by position: the order must follow the fields of SessionSecrets.
    return {expand("terminal proof"), expand("server proof"), expand("to terminal"),
            expand("to server")};
}

FrameSealer::FrameSealer(const QByteArray& key) : key_(key) {}

QByteArray FrameSealer::seal(const WireFrame& frame) {
    QByteArray counter;
    counter.resize(kWireCounterSize);
    // Incremented before use, so the first frame carries 1, which an opener starting at 0 expects.
    // Each call uses up a number: a sealed frame that is not sent, or is sent out of order, makes
    // the peer's opener reject what follows.
    qToBigEndian(++counter_, counter.data());
    QByteArray out =
        header(frame.version, frame.type, frame.seq, frame.payload.size() + kWireSealSize);
    const QByteArray tag = frameTag(key_, out, frame.payload, counter);
    out.reserve(out.size() + frame.payload.size() + kWireSealSize);
    out.append(frame.payload);
    out.append(counter);
    out.append(tag);
    return out;
}

FrameOpener::FrameOpener(const QByteArray& key) : key_(key) {}

FrameOpener::Verdict FrameOpener::open(WireFrame& frame) {
    const qsizetype size = frame.payload.size();
    // Keeps `inner` from going negative, which the slices below rely on.
    if (size < kWireSealSize) return Verdict::Unsealed;
    const qsizetype inner = size - kWireSealSize;
    const QByteArrayView bytes(frame.payload);
    // The header's bytes are not kept by the decoder, but they can be rebuilt exactly: the magic
    // is fixed and the declared length equals the payload size, seal included.
    const QByteArray expected = frameTag(key_, header(frame.version, frame.type, frame.seq, size),
                                         bytes.first(inner), bytes.sliced(inner, kWireCounterSize));
    // The tag is checked before the counter is read, so a Repeated or Skipped verdict is only
    // given to a frame sealed with the right key.
    if (!sameBytes(expected, frame.payload.right(kWireTagSize))) return Verdict::Forged;
    const quint64 counter = qFromBigEndian<quint64>(frame.payload.constData() + inner);
    // With counter_ at 5, a frame numbered 5 or less is Repeated, 7 is Skipped and only 6 passes.
    // counter_ moves on success alone.
    if (counter <= counter_) return Verdict::Repeated;
    if (counter != counter_ + 1) return Verdict::Skipped;
    counter_ = counter;
    frame.payload.truncate(inner);
    return Verdict::Ok;
}

QString verdictText(FrameOpener::Verdict verdict) {
    switch (verdict) {
        case FrameOpener::Verdict::Ok:
            return QStringLiteral("autêntico");
        case FrameOpener::Verdict::Unsealed:
            return QStringLiteral("sem selo");
        case FrameOpener::Verdict::Forged:
            return QStringLiteral("com selo que não confere (alterado ou cortado)");
        case FrameOpener::Verdict::Repeated:
            return QStringLiteral("repetido ou atrasado");
        case FrameOpener::Verdict::Skipped:
            return QStringLiteral("fora de ordem (um quadro anterior faltou)");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

}  // namespace zelvar
