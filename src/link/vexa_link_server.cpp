#include "link/vexa_link_server.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#include <deque>

#include "common/clock.h"
#include "link/link_log.h"

namespace zelvar {

// One TCP connection, identified or not yet.
struct LinkSession {
    QTcpSocket* socket = nullptr;
    WireDecoder decoder;
    QByteArray nonce;
    QString peer;
    qint64 acceptedAtMs = 0;
    int numero = -1;
    bool identified = false;
    std::deque<CommandPayload> queue;  // the front is on the wire while inFlight
    bool inFlight = false;
    quint32 inFlightSeq = 0;
    qint64 sentAtMs = 0;
    quint32 nextSeq = 1;
    quint32 lastTicketSeq = 0;
    std::deque<quint32> ticketsAwaiting;
    int consecutiveTimeouts = 0;
};

namespace {

// Compares in time independent of where the first difference is.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Plain IPv4 text for v4-mapped peers of the dual-stack listener.
QString addressText(const QHostAddress& a) {
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}

QString who(const LinkSession& s) {
    return s.identified ? QStringLiteral("Vexa %1 (%2)").arg(s.numero).arg(s.peer) : s.peer;
}

}  // namespace

VexaLinkServer::VexaLinkServer(QObject* parent) : TVexaInterface(parent) {
    server_.setMaxPendingConnections(4096);
    server_.setListenBacklogSize(1024);
    connect(&server_, &QTcpServer::newConnection, this, &VexaLinkServer::onNewConnection);
    connect(&pollTimer_, &QTimer::timeout, this, &VexaLinkServer::poll);
    pollTimer_.setInterval(limits_.pollIntervalMs);
}

VexaLinkServer::~VexaLinkServer() {
    FinishComm();
}

void VexaLinkServer::setLimits(const LinkLimits& limits) {
    limits_ = limits;
    pollTimer_.setInterval(limits_.pollIntervalMs);
}

qint16 VexaLinkServer::InitComm(int porta) {
    if (porta < 0 || porta > 65535) {
        qCWarning(lcLink) << "porta de comunicação inválida:" << porta;
        return 0;
    }
    FinishComm();
    if (!server_.listen(QHostAddress::Any, static_cast<quint16>(porta))) {
        qCWarning(lcLink) << "não foi possível abrir a porta" << porta << ":"
                          << server_.errorString();
        return 0;
    }
    qCInfo(lcLink) << "comunicação aberta na porta" << server_.serverPort();
    pollTimer_.start();
    return 1;
}

qint16 VexaLinkServer::FinishComm() {
    ++generation_;
    pollTimer_.stop();
    server_.close();
    for (auto& [socket, session] : sessions_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    sessions_.clear();
    byNumero_.clear();
    return 1;
}

void VexaLinkServer::setExpectedAddress(int numeroVexa, const QString& endereco) {
    const QString text = endereco.trimmed();
    if (text.isEmpty()) {
        expected_.remove(numeroVexa);
        return;
    }
    QHostAddress address;
    if (!address.setAddress(text))
        qCWarning(lcLink) << "Vexa" << numeroVexa << ": endereço IP ilegível" << text
                          << "- conexões deste terminal serão recusadas";
    expected_.insert(numeroVexa, address);
}

void VexaLinkServer::post(std::function<void()> event) {
    QMetaObject::invokeMethod(
        this,
        [this, gen = generation_, event = std::move(event)] {
            if (gen == generation_) event();
        },
        Qt::QueuedConnection);
}

void VexaLinkServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto session = std::make_unique<LinkSession>();
        session->socket = socket;
        session->peer =
            QStringLiteral("%1:%2").arg(addressText(socket->peerAddress())).arg(socket->peerPort());
        session->acceptedAtMs = clock().tickMs();
        session->nonce.resize(kWireNonceSize);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session->nonce.data()),
                                              kWireNonceSize / 4);
        socket->setReadBufferSize(kWireHeaderSize + kWireMaxPayload);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // One small frame answers another: waiting to fill a segment only adds latency.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto it = sessions_.find(socket);
            if (it != sessions_.end())
                closeSession(*it->second, QStringLiteral("conexão encerrada pelo terminal"), false);
        });
        LinkSession& s = *session;
        sessions_.emplace(socket, std::move(session));
        write(s, WireType::Challenge, 0, s.nonce);
    }
}

void VexaLinkServer::onReadyRead(QTcpSocket* socket) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    LinkSession& s = *it->second;
    s.decoder.feed(socket->readAll());
    WireFrame frame;
    for (;;) {
        switch (s.decoder.next(frame)) {
            case WireDecoder::Status::NeedMore:
                return;
            case WireDecoder::Status::Error:
                closeSession(s, s.decoder.error());
                return;
            case WireDecoder::Status::Frame:
                traceFrame(s, FrameDirection::FromTerminal, frame);
                if (!handleFrame(s, frame)) return;
        }
    }
}

bool VexaLinkServer::handleFrame(LinkSession& s, const WireFrame& frame) {
    if (!s.identified) {
        if (frame.type == WireType::Hello) return handleHello(s, frame);
        closeSession(
            s, QStringLiteral("quadro do tipo %1 antes da identificação").arg(int(frame.type)));
        return false;
    }
    if (frame.version != kWireVersion) {
        closeSession(s, QStringLiteral("versão %1 do protocolo").arg(frame.version));
        return false;
    }
    switch (frame.type) {
        case WireType::Ack:
        case WireType::Nack:
        case WireType::Data:
            return handleReply(s, frame);
        case WireType::Ticket:
            return handleTicket(s, frame);
        default:
            closeSession(s, QStringLiteral("quadro inesperado do tipo %1").arg(int(frame.type)));
            return false;
    }
}

bool VexaLinkServer::handleHello(LinkSession& s, const WireFrame& frame) {
    if (frame.version != kWireVersion) {
        const QString text =
            QStringLiteral("versão %1 do protocolo não suportada").arg(frame.version);
        refuse(s, RefuseReason::Version, text, text);
        return false;
    }
    const auto hello = decodeHello(frame.payload);
    if (!hello) {
        const QString text = QStringLiteral("identificação malformada");
        refuse(s, RefuseReason::Protocol, text, text);
        return false;
    }
    const int numero = hello->numero;
    if (!siteKey_.isEmpty() && !sameBytes(hello->proof, siteKeyProof(siteKey_, s.nonce, numero))) {
        refuse(s, RefuseReason::Authentication, QStringLiteral("autenticação recusada"),
               QStringLiteral("Vexa %1: chave do local não confere").arg(numero));
        return false;
    }
    if (expected_.contains(numero)) {
        const QHostAddress wanted = expected_.value(numero);
        if (wanted.isNull() ||
            !wanted.isEqual(s.socket->peerAddress(), QHostAddress::TolerantConversion)) {
            // The registered address stays in our log; the peer learns only the reason.
            refuse(s, RefuseReason::Address, QStringLiteral("endereço não autorizado"),
                   QStringLiteral("Vexa %1: endereço diferente do cadastrado (%2)")
                       .arg(numero)
                       .arg(wanted.isNull() ? QStringLiteral("ilegível") : wanted.toString()));
            return false;
        }
    }
    if (byNumero_.contains(numero)) {
        const QString text = QStringLiteral("Vexa %1 já conectado").arg(numero);
        refuse(s, RefuseReason::Duplicate, text, text);
        return false;
    }
    s.numero = numero;
    s.identified = true;
    byNumero_.insert(numero, &s);
    write(s, WireType::Welcome, 0, {});
    qCInfo(lcLink).noquote() << who(s) << "conectado";
    post([this, numero] { emit OnConnected(numero); });
    return true;
}

bool VexaLinkServer::handleReply(LinkSession& s, const WireFrame& frame) {
    const auto reply = decodeReply(frame.type, frame.payload);
    if (!reply) {
        closeSession(s, QStringLiteral("resposta malformada"));
        return false;
    }
    if (!s.inFlight || frame.seq != s.inFlightSeq) {
        if (frame.seq != 0 && frame.seq < s.nextSeq) {
            // The answer to a command that already timed out: the terminal is alive.
            s.consecutiveTimeouts = 0;
            qCInfo(lcLink).noquote()
                << who(s) << "resposta atrasada ao comando" << reply->comando << "descartada";
            return true;
        }
        closeSession(s,
                     QStringLiteral("resposta ao comando %1 que não foi enviado").arg(frame.seq));
        return false;
    }
    if (reply->comando != s.queue.front().comando) {
        closeSession(s, QStringLiteral("resposta com comando %1, esperado %2")
                            .arg(reply->comando)
                            .arg(s.queue.front().comando));
        return false;
    }
    s.queue.pop_front();
    s.inFlight = false;
    s.consecutiveTimeouts = 0;
    const int numero = s.numero;
    const quint8 comando = reply->comando;
    if (frame.type == WireType::Ack)
        post([this, numero, comando] { emit OnAck(numero, comando); });
    else if (frame.type == WireType::Nack)
        post([this, numero, comando] { emit OnNack(numero, comando); });
    else
        post([this, numero, comando, data = reply->data] { emit OnData(numero, comando, data); });
    sendNext(s);
    return true;
}

bool VexaLinkServer::handleTicket(LinkSession& s, const WireFrame& frame) {
    const auto ticket = decodeTicket(frame.payload);
    if (!ticket) {
        closeSession(s, QStringLiteral("bilhete malformado"));
        return false;
    }
    if (frame.seq != s.lastTicketSeq + 1) {
        closeSession(s, QStringLiteral("bilhete %1 fora de ordem (esperado %2)")
                            .arg(frame.seq)
                            .arg(s.lastTicketSeq + 1));
        return false;
    }
    s.lastTicketSeq = frame.seq;
    if (ticket->answerAck) {
        if (int(s.ticketsAwaiting.size()) >= limits_.maxTicketsAwaitingAnswer) {
            closeSession(s, QStringLiteral("bilhetes demais sem resposta"));
            return false;
        }
        s.ticketsAwaiting.push_back(frame.seq);
    }
    post([this, numero = s.numero, bytes = ticket->bytes, answer = ticket->answerAck] {
        emit OnTicket(numero, bytes, answer);
    });
    return true;
}

qint16 VexaLinkServer::SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                                quint8 numeroPacote) {
    if (pacote.size() > kWireMaxData) {
        qCWarning(lcLink) << "Vexa" << numeroVexa << ": comando" << comando << "com"
                          << pacote.size() << "bytes recusado";
        return 0;
    }
    return enqueue(numeroVexa, {CommandKind::Send, comando, numeroPacote, 0, pacote});
}

qint16 VexaLinkServer::ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) {
    if (tamanhoResposta < 0 || tamanhoResposta > kWireMaxData) {
        qCWarning(lcLink) << "Vexa" << numeroVexa << ": comando" << comando
                          << "com tamanho de resposta inválido" << tamanhoResposta;
        return 0;
    }
    return enqueue(numeroVexa,
                   {CommandKind::Receive, comando, 0, static_cast<quint32>(tamanhoResposta), {}});
}

qint16 VexaLinkServer::enqueue(int numeroVexa, CommandPayload command) {
    LinkSession* s = byNumero_.value(numeroVexa);
    if (!s || int(s->queue.size()) >= limits_.maxQueuedCommands) return 0;
    s->queue.push_back(std::move(command));
    sendNext(*s);
    return 1;
}

qint16 VexaLinkServer::SendResponse(int numeroVexa, quint8 resposta) {
    LinkSession* s = byNumero_.value(numeroVexa);
    if (!s || s->ticketsAwaiting.empty()) return 0;
    const quint32 seq = s->ticketsAwaiting.front();
    s->ticketsAwaiting.pop_front();
    write(*s, WireType::TicketResponse, seq, QByteArray(1, static_cast<char>(resposta)));
    return 1;
}

void VexaLinkServer::sendNext(LinkSession& s) {
    if (s.inFlight || s.queue.empty()) return;
    s.inFlight = true;
    s.inFlightSeq = s.nextSeq++;
    s.sentAtMs = clock().tickMs();
    write(s, WireType::Command, s.inFlightSeq, encodeCommand(s.queue.front()));
}

void VexaLinkServer::write(LinkSession& s, WireType type, quint32 seq, const QByteArray& payload) {
    const WireFrame frame{kWireVersion, type, seq, payload};
    traceFrame(s, FrameDirection::ToTerminal, frame);
    s.socket->write(encodeFrame(frame));
}

void VexaLinkServer::traceFrame(const LinkSession& s, FrameDirection direction,
                                const WireFrame& frame) const {
    // Checked before anything is formatted: with the trace off a frame costs two tests.
    // Frames before identification have no terminal number and are not traced.
    if (!lcLinkFrames().isDebugEnabled() || !s.identified || !trace_.covers(s.numero)) return;
    qCDebug(lcLinkFrames).noquote() << describeFrame(direction, s.numero, frame);
}

void VexaLinkServer::poll() {
    const qint64 now = clock().tickMs();
    QList<QTcpSocket*> sockets;
    sockets.reserve(qsizetype(sessions_.size()));
    for (const auto& entry : sessions_) sockets.append(entry.first);
    for (QTcpSocket* socket : sockets) {
        auto it = sessions_.find(socket);
        if (it == sessions_.end()) continue;
        LinkSession& s = *it->second;
        if (!s.identified) {
            if (now - s.acceptedAtMs >= limits_.identifyTimeoutMs)
                closeSession(s, QStringLiteral("sem identificação no tempo limite"));
            continue;
        }
        if (!s.inFlight || now - s.sentAtMs < limits_.commandTimeoutMs) continue;
        const quint8 comando = s.queue.front().comando;
        s.queue.pop_front();
        s.inFlight = false;
        post([this, numero = s.numero, comando] { emit OnTimeout(numero, comando); });
        if (++s.consecutiveTimeouts >= limits_.maxConsecutiveTimeouts) {
            closeSession(
                s, QStringLiteral("%1 comandos seguidos sem resposta").arg(s.consecutiveTimeouts));
            continue;
        }
        sendNext(s);
    }
}

void VexaLinkServer::refuse(LinkSession& s, RefuseReason reason, const QString& toPeer,
                            const QString& toLog) {
    qCWarning(lcLink).noquote() << "conexão de" << s.peer << "recusada:" << toLog;
    write(s, WireType::Refuse, 0, encodeRefuse({reason, toPeer}));
    // Let the refusal reach the terminal before the connection goes.
    QTcpSocket* socket = s.socket;
    socket->disconnect(this);
    sessions_.erase(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

void VexaLinkServer::closeSession(LinkSession& s, const QString& reason, bool fault) {
    QTcpSocket* socket = s.socket;
    if (s.identified) {
        if (fault)
            qCWarning(lcLink).noquote() << who(s) << "desconectado por falha:" << reason;
        else
            qCInfo(lcLink).noquote() << who(s) << "desconectado:" << reason;
        byNumero_.remove(s.numero);
        post([this, numero = s.numero] { emit OnDisconnected(numero); });
    } else {
        qCWarning(lcLink).noquote() << "conexão de" << s.peer << "fechada:" << reason;
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    sessions_.erase(socket);  // s is gone from here on
}

}  // namespace zelvar
