#include "link/terminal_endpoint.h"

#include "link/link_log.h"

#include <QRandomGenerator>
#include <QtEndian>

#include "common/clock.h"

namespace zelvar {

QString toString(FrameTamper t) {
    switch (t) {
        case FrameTamper::None:
            return QStringLiteral("none");
        case FrameTamper::Altered:
            return QStringLiteral("altered");
        case FrameTamper::Replayed:
            return QStringLiteral("replayed");
        case FrameTamper::Reordered:
            return QStringLiteral("reordered");
        case FrameTamper::Truncated:
            return QStringLiteral("truncated");
    }
    return {};
}

std::optional<FrameTamper> parseFrameTamper(const QString& text) {
    for (FrameTamper t : {FrameTamper::None, FrameTamper::Altered, FrameTamper::Replayed,
                          FrameTamper::Reordered, FrameTamper::Truncated})
        if (text.trimmed().toLower() == toString(t)) return t;
    return std::nullopt;
}

TerminalEndpoint::TerminalEndpoint(qint32 numero, QObject* parent)
    : QObject(parent), numero_(numero) {}

TerminalEndpoint::~TerminalEndpoint() {
    if (socket_) {
        // Signals are cut before the abort, so it cannot call back into an object being destroyed;
        // disconnected() is not emitted here.
        socket_->disconnect(this);
        socket_->abort();
    }
}

void TerminalEndpoint::connectToServer(const QHostAddress& host, quint16 port) {
    host_ = host;
    port_ = port;
    reconnect();
}

void TerminalEndpoint::reconnect() {
    if (socket_) dropSocket({});
    lastRefusal_.reset();
    decoder_ = WireDecoder();
    nextTicketSeq_ = 1;
    secrets_.reset();
    sealer_.reset();
    opener_.reset();
    held_.clear();
    nonce_.resize(kWireNonceSize);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce_.data()),
                                          kWireNonceSize / 4);
    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    socket->setReadBufferSize(kWireHeaderSize + kWireMaxPayload);
    connect(socket, &QTcpSocket::readyRead, this, &TerminalEndpoint::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &TerminalEndpoint::onSocketGone);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        // A refused connect never reaches "disconnected".
        if (socket == socket_ && socket->state() == QAbstractSocket::UnconnectedState)
            onSocketGone();
    });
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // A terminal answers each frame at once; Nagle's wait would only delay it.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        state_ = State::Identifying;
    });
    if (!localAddress_.isNull() && !socket->bind(localAddress_))
        qCWarning(lcLink) << "Vexa" << numero_ << "não pôde usar o endereço local"
                          << localAddress_.toString();
    state_ = State::Connecting;
    socket->connectToHost(host_, port_);
}

void TerminalEndpoint::disconnectFromServer() {
    if (socket_) dropSocket({});
}

// Forgets the current socket; announces the loss once when it had been online.
void TerminalEndpoint::dropSocket(const QString& reason) {
    QTcpSocket* socket = socket_;
    // Pointer and state are cleared before the signal below, so a slot sees a disconnected
    // endpoint and may call reconnect() at once.
    socket_ = nullptr;
    // Connecting and Identifying count as up too, so a failed attempt also emits disconnected().
    const bool wasUp = state_ != State::Disconnected;
    state_ = State::Disconnected;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        // Deletion is deferred because this can run inside one of the socket's own signals.
        socket->deleteLater();
    }
    if (!reason.isEmpty()) qCWarning(lcLink) << "Vexa" << numero_ << "fechou a conexão:" << reason;
    if (wasUp) emit disconnected();
}

void TerminalEndpoint::onSocketGone() {
    if (socket_) dropSocket({});
}

void TerminalEndpoint::onReadyRead() {
    // Remembers the socket this call began with. If a slot reconnects, decoder_ already belongs to
    // the new connection and the loop must stop.
    QPointer<QTcpSocket> socket = socket_;
    if (!socket) return;
    decoder_.feed(socket->readAll());
    WireFrame frame;
    for (;;) {
        const auto status = decoder_.next(frame);
        if (status == WireDecoder::Status::NeedMore) return;
        if (status == WireDecoder::Status::Error) {
            dropSocket(decoder_.error());
            return;
        }
        // The owner may disconnect or reconnect from inside a signal.
        if (!handleFrame(frame) || socket_ != socket) return;
    }
}

void TerminalEndpoint::sealFailed(const QString& text) {
    if (const int times = sealLog_.bite(QStringLiteral("seal"), clock().tickMs()))
        qCWarning(lcLink).noquote() << QStringLiteral("Vexa %1 fechou a conexão: %2%3")
                                           .arg(numero_)
                                           .arg(text, boundCountText(times));
    dropSocket({});
}

bool TerminalEndpoint::handleFrame(const WireFrame& incoming) {
    WireFrame frame = incoming;
    const bool identifying = state_ != State::Online;
    // The server's handshake frames may come in the oldest version; from the welcome on,
    // in ours.
    const bool handshake = frame.type == WireType::Challenge || frame.type == WireType::Refuse;
    if (frame.version != kWireVersion &&
        !(identifying && handshake && frame.version >= kWireOldestVersion)) {
        dropSocket(QStringLiteral("versão %1 do protocolo").arg(frame.version));
        return false;
    }
    if (!identifying && opener_) {
        const FrameOpener::Verdict verdict = opener_->open(frame);
        if (verdict != FrameOpener::Verdict::Ok) {
            sealFailed(QStringLiteral("quadro do servidor %1 (tipo %2)")
                           .arg(verdictText(verdict))
                           .arg(int(frame.type)));
            return false;
        }
    }
    switch (frame.type) {
        case WireType::Challenge:
            if (!identifying || frame.payload.size() != kWireNonceSize) break;
            {
                HelloPayload hello{numero_, {}, nonce_};
                if (!siteKey_.isEmpty()) {
                    secrets_ = deriveSession(siteKey_, frame.payload, nonce_, numero_);
                    hello.proof = secrets_->terminalProof;
                }
                return write(WireType::Hello, 0, encodeHello(hello));
            }
        case WireType::Welcome:
            if (!identifying) break;
            if (secrets_) {
                // A server that cannot prove the key could be anyone on the path.
                if (!sameBytes(frame.payload, secrets_->serverProof)) {
                    sealFailed(QStringLiteral("o servidor não provou a chave do local"));
                    return false;
                }
                sealer_.emplace(secrets_->toServerKey);
                opener_.emplace(secrets_->toTerminalKey);
                decoder_.expectSeal(kWireSealSize);
            } else if (!frame.payload.isEmpty()) {
                break;
            }
            state_ = State::Online;
            emit online();
            return true;
        case WireType::Refuse:
            if (auto r = decodeRefuse(frame.payload)) {
                lastRefusal_ = *r;
                qCWarning(lcLink) << "Vexa" << numero_ << "recusado pelo servidor:" << r->text;
                emit refused(r->reason, r->text);
                if (socket_) dropSocket({});
                return false;
            }
            break;
        case WireType::Command:
            if (identifying) break;
            if (auto c = decodeCommand(frame.payload)) {
                emit commandReceived(LinkCommand{frame.seq, c->kind, c->comando, c->numeroPacote,
                                                 c->tamanhoResposta, c->pacote});
                return true;
            }
            break;
        case WireType::TicketResponse:
            if (identifying || frame.payload.size() != 1 || frame.seq == 0 ||
                frame.seq >= nextTicketSeq_)
                break;
            emit ticketAnswered(frame.seq, static_cast<quint8>(frame.payload[0]));
            return true;
        default:
            break;
    }
    dropSocket(QStringLiteral("quadro inesperado do tipo %1").arg(int(frame.type)));
    return false;
}

bool TerminalEndpoint::write(WireType type, quint32 seq, const QByteArray& payload,
                             quint8 version) {
    if (!socket_) return false;
    const WireFrame frame{version, type, seq, payload};
    if (state_ != State::Online) {
        socket_->write(encodeFrame(frame));
        return true;
    }
    writeAfterHandshake(sealer_ ? sealer_->seal(frame) : encodeFrame(frame));
    return true;
}

void TerminalEndpoint::writeAfterHandshake(QByteArray bytes) {
    const FrameTamper tamper = tamper_;
    tamper_ = FrameTamper::None;
    switch (tamper) {
        case FrameTamper::None:
            break;
        case FrameTamper::Altered:
            // The last byte: in the seal's tag, or the payload of an unsealed frame.
            bytes[bytes.size() - 1] = char(bytes.back() ^ 0x01);
            break;
        case FrameTamper::Replayed:
            socket_->write(bytes);
            break;
        case FrameTamper::Reordered:
            held_ = bytes;
            return;
        case FrameTamper::Truncated: {
            // Cut as a middlebox would that rewrote the length: the seal, or what there is.
            const qsizetype payload = bytes.size() - kWireHeaderSize;
            const qsizetype cut = qMin<qsizetype>(kWireSealSize, payload);
            bytes.chop(cut);
            qToBigEndian(quint32(payload - cut), bytes.data() + 8);
            break;
        }
    }
    socket_->write(bytes);
    if (!held_.isEmpty() && tamper != FrameTamper::Reordered) {
        socket_->write(held_);
        held_.clear();
    }
}

bool TerminalEndpoint::ack(const LinkCommand& command) {
    // The reply repeats the sequence number and the command byte because the server checks both
    // against the command in flight.
    return isOnline() && write(WireType::Ack, command.seq, encodeReply({command.comando, {}}));
}

bool TerminalEndpoint::nack(const LinkCommand& command) {
    return isOnline() && write(WireType::Nack, command.seq, encodeReply({command.comando, {}}));
}

bool TerminalEndpoint::reply(const LinkCommand& command, const QByteArray& data) {
    // Nothing is sent for oversized data, so the command stays open on the server until another
    // reply or its timeout.
    if (!isOnline() || data.size() > kWireMaxData) return false;
    return write(WireType::Data, command.seq, encodeReply({command.comando, data}));
}

quint32 TerminalEndpoint::sendTicket(const QByteArray& bytes, bool answerAck) {
    if (!isOnline() || bytes.isEmpty() || bytes.size() > kWireMaxTicket) return 0;
    // A number is taken only after the checks pass: a gap in the sequence would make the server
    // close the connection.
    const quint32 seq = nextTicketSeq_++;
    write(WireType::Ticket, seq, encodeTicket({answerAck, bytes}));
    return seq;
}

void TerminalEndpoint::sendRaw(const QByteArray& bytes) {
    // Needs only a socket, not the Online state, so it also works during identification.
    if (socket_) socket_->write(bytes);
}

void TerminalEndpoint::flushNow() {
    if (socket_) socket_->flush();
}

}  // namespace zelvar
