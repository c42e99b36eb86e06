#include "link/vexa_link_server.h"

#include "common/service_metrics.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QRandomGenerator>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "link/link_log.h"
#include "link/listen_failure.h"

namespace zelvar {

// One TCP connection, identified or not yet.
struct LinkSession {
    LinkReactor::ConnectionId id = 0;
    QHostAddress peerAddress;
    QByteArray out;      // written this turn, not yet handed to the reactor
    bool dirty = false;  // listed for the next flush
    WireDecoder decoder;
    QByteArray nonce;
    QString peer;
    qint64 acceptedAtMs = 0;
    quint64 acceptOrder = 0;     // connections accepted before this one
    qint64 partialSinceMs = -1;  // when the unfinished frame in the decoder began; -1: none
    qint64 bufferedCounted = 0;  // this connection's share of the server's buffered bytes
    int numero = -1;
    int claimed = -1;  // the number its hello gave, welcomed or not
    bool identified = false;
    // The version the terminal's hello spoke; every frame after the welcome carries it.
    quint8 version = kWireVersion;
    // A keyed session seals every frame after the welcome, each direction with its key.
    std::optional<FrameSealer> sealer;
    std::optional<FrameOpener> opener;
    std::deque<CommandPayload> queue;  // the front is on the wire while inFlight
    bool inFlight = false;
    quint32 inFlightSeq = 0;
    qint64 sentAtMs = 0;
    // Starts at 1, so 0 can never name a command that was sent.
    quint32 nextSeq = 1;
    // The last ticket accepted on this connection; the next must be exactly one higher.
    quint32 lastTicketSeq = 0;
    // Numbers of the tickets that asked for an answer, oldest first; SendResponse() takes them
    // from the front.
    std::deque<quint32> ticketsAwaiting;
    // Counts timeouts since the last reply; even a late reply sets it back to 0.
    int consecutiveTimeouts = 0;
};

namespace {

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
    reactor_ = std::make_unique<LinkReactor>(
        [this](LinkReactor::Batch batch) { deliverBatch(std::move(batch)); });
    listener_.setListenBacklogSize(1024);
    connect(&listener_, &LinkListener::accepted, this, &VexaLinkServer::onAccepted);
    connect(&pollTimer_, &QTimer::timeout, this, &VexaLinkServer::poll);
    pollTimer_.setInterval(limits_.pollIntervalMs);
    afterTurn_.setSingleShot(true);
    afterTurn_.setInterval(0);
    connect(&afterTurn_, &QTimer::timeout, this, [this] {
        raisePending();
        flush();
    });
}

VexaLinkServer::~VexaLinkServer() {
    FinishComm();
    reactor_.reset();
}

void VexaLinkServer::setLimits(const LinkLimits& limits) {
    limits_ = limits;
    // The timer keeps its own copy of the interval, so a change has to be handed to it.
    pollTimer_.setInterval(limits_.pollIntervalMs);
}

qint16 VexaLinkServer::InitComm(int porta) {
    lastError_.clear();
    if (porta < 0 || porta > 65535) {
        lastError_ = QStringLiteral("Porta dos terminais inválida: %1.").arg(porta);
        return 0;
    }
    closeAll();
    if (!listener_.listen(listenAddress_, static_cast<quint16>(porta))) {
        // Said by the caller, which knows whom to tell.
        lastError_ = listenFailure(QStringLiteral("dos terminais"), quint16(porta), listenAddress_,
                                   listener_);
        return 0;
    }
    qCInfo(lcLink).noquote() << QStringLiteral("comunicação aberta na porta %1 em %2")
                                    .arg(listener_.serverPort())
                                    .arg(listenAddressText(listenAddress_));
    warnUnverified();
    pollTimer_.start();
    // Output written in one turn of the loop leaves as the next turn begins, before the
    // loop looks for more: no pass of its own for it. (Loops run by hand, as in tests,
    // announce no turns; the zero timer flushes there.)
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread()))
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
                &VexaLinkServer::flushBeforeWaiting, Qt::UniqueConnection);
    return 1;
}

void VexaLinkServer::flushBeforeWaiting() {
    flush();
    if (pending_.empty()) afterTurn_.stop();
}

qint16 VexaLinkServer::FinishComm() {
    closeAll();
    // Each start of communication captures to files of its own.
    capture_.closeAll();
    // The next start brings its own roster.
    roster_.clear();
    return 1;
}

void VexaLinkServer::entregarRecebidos() {
    // What the system holds, read now; raised before this returns, in their order, after
    // every event posted before.
    deliverBatch(reactor_->readNow());
}

void VexaLinkServer::closeAll() {
    ++generation_;
    pollTimer_.stop();
    afterTurn_.stop();
    listener_.close();
    reactor_->abortAll();
    sessions_.clear();
    byNumero_.clear();
    pending_.clear();
    dirty_.clear();
    buffered_ = 0;
    bounds_.clear();
}

void VexaLinkServer::setExpectedAddress(int numeroVexa, const QString& endereco) {
    // The entry also puts the number in the roster, without which a hello is refused. Text that
    // cannot be read is kept with a null address, so a typing error refuses the terminal instead
    // of admitting it from anywhere. Connected terminals are not checked again.
    RosterEntry entry{endereco.trimmed(), {}};
    if (!entry.text.isEmpty() && !entry.address.setAddress(entry.text))
        qCWarning(lcLink) << "Vexa" << numeroVexa << ": endereço IP ilegível" << entry.text
                          << "- conexões deste terminal serão recusadas";
    roster_.insert(numeroVexa, entry);
}

QList<int> VexaLinkServer::warnUnverified() const {
    QList<int> open;
    // With a site key each hello must carry a proof, so a terminal without an address is still
    // verified.
    if (!siteKey_.isEmpty()) return open;
    for (auto it = roster_.cbegin(); it != roster_.cend(); ++it)
        if (it->text.isEmpty()) open.append(it.key());
    // Puts the warnings and the returned list in order of terminal number.
    std::sort(open.begin(), open.end());
    for (int numero : std::as_const(open)) {
        if (allowUnverified_)
            qCWarning(lcLink).noquote()
                << QStringLiteral(
                       "Vexa %1: sem endereço cadastrado e sem chave do local; "
                       "aceito de qualquer origem ([Link] AllowUnverifiedTerminals)")
                       .arg(numero);
        else
            qCWarning(lcLink).noquote()
                << QStringLiteral(
                       "Vexa %1: sem endereço cadastrado e sem chave do local; "
                       "será recusado (cadastre o ENDERECOIP ou crie a chave do local)")
                       .arg(numero);
    }
    return open;
}

void VexaLinkServer::boundBit(const QString& kind, const QString& text) {
    // Every bite counts in the metrics; the log line is held back as BoundLog says.
    if (ServiceMetrics::isKnownBound(kind)) serviceMetrics().countBoundHit(kind);
    if (const int bites = bounds_.bite(kind, clock().tickMs()))
        qCWarning(lcLink).noquote() << text + boundCountText(bites);
}

void VexaLinkServer::post(std::function<void()> event) {
    pending_.push_back(std::move(event));
    if (!afterTurn_.isActive()) afterTurn_.start();
}

void VexaLinkServer::raisePending() {
    // A handler may post more, finish communication, or ask for what was received (and
    // so come back here): the queue is taken one event at a time, so the order holds.
    const quint64 gen = generation_;
    while (!pending_.empty() && gen == generation_) {
        std::function<void()> event = std::move(pending_.front());
        pending_.pop_front();
        event();
    }
}

void VexaLinkServer::flush() {
    if (dirty_.empty()) return;
    std::vector<std::pair<LinkReactor::ConnectionId, QByteArray>> out;
    out.reserve(dirty_.size());
    for (const LinkReactor::ConnectionId id : dirty_) {
        const auto it = sessions_.find(id);
        if (it == sessions_.end()) continue;
        LinkSession& s = *it->second;
        s.dirty = false;
        if (!s.out.isEmpty()) out.emplace_back(id, std::exchange(s.out, QByteArray()));
    }
    dirty_.clear();
    reactor_->send(std::move(out));
}

void VexaLinkServer::flushSession(LinkSession& s) {
    if (s.out.isEmpty()) return;
    std::vector<std::pair<LinkReactor::ConnectionId, QByteArray>> out;
    out.emplace_back(s.id, std::exchange(s.out, QByteArray()));
    reactor_->send(std::move(out));
}

bool VexaLinkServer::admitted() {
    if (!admission_ || admission_()) return true;
    if (!sessions_.empty())
        qCWarning(lcLink).noquote()
            << QStringLiteral(
                   "Este servidor não pode atender terminais agora (em espera): %1 conexão(ões) "
                   "fechada(s).")
                   .arg(sessions_.size());
    closeAll();
    return false;
}

void VexaLinkServer::deliverBatch(std::vector<LinkReactor::Received> batch) {
    if (!admitted()) return;
    for (LinkReactor::Received& r : batch) {
        // A connection closed here meanwhile: what it still sent is nobody's.
        const auto it = sessions_.find(r.id);
        if (it == sessions_.end()) continue;
        if (r.closed)
            onPeerGone(*it->second, r.error);
        else
            onReceived(*it->second, r.bytes);
    }
    raisePending();
    flushBeforeWaiting();
}

void VexaLinkServer::onAccepted(qintptr descriptor) {
    if (!admitted()) {
        ::close(int(descriptor));
        return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        // Gone before we looked: nothing to identify.
        ::close(int(descriptor));
        return;
    }
    const QHostAddress peerAddress(reinterpret_cast<const sockaddr*>(&peer));
    const quint16 peerPort =
        ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(peer).sin6_port
                                         : reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (!makeRoom()) {
        boundBit(QStringLiteral("sessions"),
                 QStringLiteral("limite de %1 conexões atingido: conexão de %2 recusada")
                     .arg(maxSessions())
                     .arg(addressText(peerAddress)));
        ::close(int(descriptor));
        return;
    }
    auto session = std::make_unique<LinkSession>();
    session->id = reactor_->adopt(descriptor);
    session->peerAddress = peerAddress;
    session->peer = QStringLiteral("%1:%2").arg(addressText(peerAddress)).arg(peerPort);
    session->acceptedAtMs = clock().tickMs();
    session->acceptOrder = accepted_++;
    session->nonce.resize(kWireNonceSize);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session->nonce.data()),
                                          kWireNonceSize / 4);
    // Before identification only a hello can come.
    session->decoder.restrict({WireType::Hello}, kWireMaxHello);
    LinkSession& s = *session;
    sessions_.emplace(s.id, std::move(session));
    // In the oldest version still spoken, so that every terminal can read it.
    write(s, WireType::Challenge, 0, s.nonce, kWireOldestVersion);
}

void VexaLinkServer::onPeerGone(LinkSession& s, const QString& error) {
    const QString detail = error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error);
    if (s.identified)
        closeSession(s, QStringLiteral("conexão encerrada pelo terminal") + detail, false);
    else
        dropUnidentified(
            s, QStringLiteral("gone"),
            QStringLiteral("conexão de %1 encerrada antes da identificação").arg(s.peer) + detail);
}

bool VexaLinkServer::makeRoom() {
    if (int(sessions_.size()) < maxSessions()) return true;
    // The oldest connection still identifying has had the longest to say who it is.
    LinkSession* oldest = nullptr;
    for (const auto& entry : sessions_) {
        LinkSession* s = entry.second.get();
        // The accept counter decides the age, since several connections can share the same
        // millisecond. Identified terminals are not considered.
        if (!s->identified && (!oldest || s->acceptOrder < oldest->acceptOrder)) oldest = s;
    }
    // Everyone connected is identified, so the newcomer has to go.
    if (!oldest) return false;
    dropUnidentified(*oldest, QStringLiteral("sessions"),
                     QStringLiteral("limite de %1 conexões atingido: a mais antiga sem "
                                    "identificação (%2) foi fechada")
                         .arg(maxSessions())
                         .arg(oldest->peer));
    // One drop may not be enough: with 105 sessions and a limit of 100, 104 remain and the new
    // connection is still refused.
    return int(sessions_.size()) < maxSessions();
}

void VexaLinkServer::onReceived(LinkSession& s, const QByteArray& bytes) {
    s.decoder.feed(bytes);
    WireFrame frame;
    bool completed = false;
    for (;;) {
        switch (s.decoder.next(frame)) {
            case WireDecoder::Status::NeedMore: {
                const qint64 held = s.decoder.buffered();
                buffered_ += held - s.bufferedCounted;
                s.bufferedCounted = held;
                if (held == 0)
                    s.partialSinceMs = -1;
                else if (completed || s.partialSinceMs < 0)
                    s.partialSinceMs = clock().tickMs();
                if (buffered_ > limits_.maxBufferedBytes) {
                    const QString text =
                        QStringLiteral("limite de %1 bytes em quadros incompletos atingido")
                            .arg(limits_.maxBufferedBytes);
                    boundBit(QStringLiteral("buffered"), text + QStringLiteral(": ") + who(s) +
                                                             QStringLiteral(" desconectado"));
                    closeSession(s, text, false);
                }
                return;
            }
            case WireDecoder::Status::Error:
                if (s.identified)
                    closeSession(s, s.decoder.error());
                else
                    dropUnidentified(
                        s, s.decoder.error(),
                        QStringLiteral("conexão de %1 fechada: %2").arg(s.peer, s.decoder.error()));
                return;
            case WireDecoder::Status::Frame:
                completed = true;
                if (!handleFrame(s, frame)) return;
        }
    }
}

bool VexaLinkServer::handleFrame(LinkSession& s, WireFrame& frame) {
    if (!s.identified) {
        // The decoder lets nothing else through before identification.
        return handleHello(s, frame);
    }
    // The frame as it came, seal included: re-encoding gives back the bytes read.
    if (capture_.covers(s.numero))
        capture_.record(FrameDirection::FromTerminal, s.numero, encodeFrame(frame));
    if (frame.version != s.version) {
        closeSession(s, QStringLiteral("versão %1 do protocolo").arg(frame.version));
        return false;
    }
    if (s.opener) {
        const FrameOpener::Verdict verdict = s.opener->open(frame);
        if (verdict != FrameOpener::Verdict::Ok) {
            // One line per terminal and quiet period: whoever replays frames at a
            // terminal's connections cannot fill the log.
            const QString text = QStringLiteral("quadro %1 do tipo %2")
                                     .arg(verdictText(verdict))
                                     .arg(int(frame.type));
            boundBit(QStringLiteral("seal %1").arg(s.numero),
                     QStringLiteral("%1 desconectado: %2").arg(who(s), text));
            closeSession(s, text, true, false);
            return false;
        }
    }
    traceFrame(s, FrameDirection::FromTerminal, frame);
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
    if (frame.version < kWireOldestVersion || frame.version > kWireVersion) {
        const QString text =
            QStringLiteral("versão %1 do protocolo não suportada").arg(frame.version);
        refuse(s, RefuseReason::Version, text, text);
        return false;
    }
    if (frame.version < kWireVersion && !siteKey_.isEmpty()) {
        // An older terminal cannot seal its frames; a site with a key takes none unsealed.
        refuse(s, RefuseReason::Version,
               QStringLiteral("versão %1 não autentica os quadros; este local exige a versão %2")
                   .arg(frame.version)
                   .arg(kWireVersion),
               QStringLiteral("versão %1 do protocolo, sem autenticação dos quadros, recusada: "
                              "o local tem chave")
                   .arg(frame.version));
        return false;
    }
    const auto hello = decodeHello(frame.payload, frame.version);
    if (!hello) {
        const QString text = QStringLiteral("identificação malformada");
        refuse(s, RefuseReason::Protocol, text, text);
        return false;
    }
    const int numero = hello->numero;
    s.claimed = numero;
    const auto entry = roster_.constFind(numero);
    if (entry == roster_.cend()) {
        refuse(s, RefuseReason::NotInRoster, QStringLiteral("terminal não cadastrado"),
               QStringLiteral("número %1 fora dos terminais em operação").arg(numero));
        return false;
    }
    std::optional<SessionSecrets> secrets;
    if (!siteKey_.isEmpty()) secrets = deriveSession(siteKey_, s.nonce, hello->nonce, numero);
    if (secrets && !sameBytes(hello->proof, secrets->terminalProof)) {
        refuse(s, RefuseReason::Authentication, QStringLiteral("autenticação recusada"),
               QStringLiteral("Vexa %1: chave do local não confere").arg(numero));
        return false;
    }
    if (siteKey_.isEmpty() && entry->text.isEmpty() && !allowUnverified_) {
        refuse(s, RefuseReason::Authentication, QStringLiteral("autenticação recusada"),
               QStringLiteral("Vexa %1: sem endereço cadastrado e sem chave do local").arg(numero));
        return false;
    }
    if (!entry->text.isEmpty()) {
        const QHostAddress wanted = entry->address;
        if (wanted.isNull() || !wanted.isEqual(s.peerAddress, QHostAddress::TolerantConversion)) {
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
    s.version = frame.version;
    s.decoder.lift();
    byNumero_.insert(numero, &s);
    // Its number known, the terminal's capture starts with its hello.
    if (capture_.covers(numero))
        capture_.record(FrameDirection::FromTerminal, numero, encodeFrame(frame));
    // The welcome proves the key back (the terminal trusts no server without it); every
    // frame after it is sealed.
    write(s, WireType::Welcome, 0, secrets ? secrets->serverProof : QByteArray());
    if (secrets) {
        s.sealer.emplace(secrets->toTerminalKey);
        s.opener.emplace(secrets->toServerKey);
        s.decoder.expectSeal(kWireSealSize);
    }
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
        // Numbers below nextSeq were sent at some time. With nextSeq at 5 and command 4 in flight,
        // a reply to 2 is late and dropped, while a reply to 9 closes the connection. The command
        // in flight is left untouched.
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
    // The sequence number already matched, so a different command byte means the two ends disagree
    // about what was asked.
    if (reply->comando != s.queue.front().comando) {
        closeSession(s, QStringLiteral("resposta com comando %1, esperado %2")
                            .arg(reply->comando)
                            .arg(s.queue.front().comando));
        return false;
    }
    s.queue.pop_front();
    s.inFlight = false;
    s.consecutiveTimeouts = 0;
    // Copied out of the session, because the event runs later.
    const int numero = s.numero;
    const quint8 comando = reply->comando;
    if (frame.type == WireType::Ack)
        post([this, numero, comando] { emit OnAck(numero, comando); });
    else if (frame.type == WireType::Nack)
        post([this, numero, comando] { emit OnNack(numero, comando); });
    else
        post([this, numero, comando, data = reply->data] { emit OnData(numero, comando, data); });
    // The next command leaves before the owner sees this result, since the event is still queued.
    sendNext(s);
    return true;
}

bool VexaLinkServer::handleTicket(LinkSession& s, const WireFrame& frame) {
    const auto ticket = decodeTicket(frame.payload);
    if (!ticket) {
        closeSession(s, QStringLiteral("bilhete malformado"));
        return false;
    }
    // Tickets count 1, 2, 3 without gaps: after 2 only 3 is accepted, and a repeated 2 closes the
    // connection too.
    if (frame.seq != s.lastTicketSeq + 1) {
        closeSession(s, QStringLiteral("bilhete %1 fora de ordem (esperado %2)")
                            .arg(frame.seq)
                            .arg(s.lastTicketSeq + 1));
        return false;
    }
    s.lastTicketSeq = frame.seq;
    if (ticket->answerAck) {
        // The ticket that goes over the limit is not passed to the owner; the connection closes
        // instead.
        if (int(s.ticketsAwaiting.size()) >= limits_.maxTicketsAwaitingAnswer) {
            closeSession(s, QStringLiteral("bilhetes demais sem resposta"));
            return false;
        }
        // Recorded before the event is posted, so SendResponse() called from the slot finds it.
        s.ticketsAwaiting.push_back(frame.seq);
    }
    post([this, numero = s.numero, bytes = ticket->bytes, answer = ticket->answerAck] {
        emit OnTicket(numero, bytes, answer);
    });
    return true;
}

qint16 VexaLinkServer::SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                                quint8 numeroPacote) {
    // Rejected here, so no event follows the 0 returned.
    if (pacote.size() > kWireMaxData) {
        qCWarning(lcLink) << "Vexa" << numeroVexa << ": comando" << comando << "com"
                          << pacote.size() << "bytes recusado";
        return 0;
    }
    return enqueue(numeroVexa, {CommandKind::Send, comando, numeroPacote, 0, pacote});
}

qint16 VexaLinkServer::ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) {
    // Zero bytes is a valid request; the bounds also make the conversion to an unsigned value
    // below exact.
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
    // The command in flight is still in the queue and counts: a limit of 3 allows one on the wire
    // and two waiting. A terminal that is not connected gets 0, and nothing is kept for later.
    if (!s || int(s->queue.size()) >= limits_.maxQueuedCommands) return 0;
    s->queue.push_back(std::move(command));
    // Sends at once when the terminal is idle; otherwise the command waits for a reply or a
    // timeout.
    sendNext(*s);
    return 1;
}

qint16 VexaLinkServer::SendResponse(int numeroVexa, quint8 resposta) {
    LinkSession* s = byNumero_.value(numeroVexa);
    if (!s || s->ticketsAwaiting.empty()) return 0;
    // The caller gives no ticket number, so answers must be given in the order in which the
    // tickets arrived.
    const quint32 seq = s->ticketsAwaiting.front();
    s->ticketsAwaiting.pop_front();
    write(*s, WireType::TicketResponse, seq, QByteArray(1, static_cast<char>(resposta)));
    return 1;
}

void VexaLinkServer::sendNext(LinkSession& s) {
    // Keeps one command on the wire per terminal, and makes the call harmless when there is
    // nothing to do.
    if (s.inFlight || s.queue.empty()) return;
    s.inFlight = true;
    s.inFlightSeq = s.nextSeq++;
    // The time limit runs from here, not from when the command was queued.
    s.sentAtMs = clock().tickMs();
    // The command stays at the front until its reply or timeout, where its command byte is still
    // needed.
    write(s, WireType::Command, s.inFlightSeq, encodeCommand(s.queue.front()));
}

void VexaLinkServer::write(LinkSession& s, WireType type, quint32 seq, const QByteArray& payload,
                           std::optional<quint8> version) {
    const WireFrame frame{version.value_or(s.version), type, seq, payload};
    traceFrame(s, FrameDirection::ToTerminal, frame);
    const QByteArray wire = s.sealer ? s.sealer->seal(frame) : encodeFrame(frame);
    if (s.identified && capture_.covers(s.numero))
        capture_.record(FrameDirection::ToTerminal, s.numero, wire);
    s.out.append(wire);
    if (!s.dirty) {
        s.dirty = true;
        dirty_.push_back(s.id);
    }
    if (!afterTurn_.isActive()) afterTurn_.start();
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
    // Captured frames reach their files within a poll; each frame is not a write of its own.
    capture_.flush();
    std::vector<LinkReactor::ConnectionId> ids;
    ids.reserve(sessions_.size());
    for (const auto& entry : sessions_) ids.push_back(entry.first);
    for (const LinkReactor::ConnectionId id : ids) {
        auto it = sessions_.find(id);
        if (it == sessions_.end()) continue;
        LinkSession& s = *it->second;
        if (!s.identified) {
            if (now - s.acceptedAtMs >= limits_.identifyTimeoutMs)
                dropUnidentified(s, QStringLiteral("identify"),
                                 QStringLiteral("conexão de %1 fechada: sem identificação no "
                                                "tempo limite")
                                     .arg(s.peer));
            continue;
        }
        if (s.partialSinceMs >= 0 && now - s.partialSinceMs >= limits_.frameTimeoutMs) {
            boundBit(QStringLiteral("frame"),
                     QStringLiteral("%1 desconectado: quadro incompleto por %2 ms")
                         .arg(who(s))
                         .arg(limits_.frameTimeoutMs));
            closeSession(s, QStringLiteral("quadro incompleto no tempo limite"), false);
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
    // A terminal retrying, or a peer trying numbers, writes one line per reason (and per
    // terminal of the roster) and quiet period. Numbers outside the roster share a kind.
    const QString kind = reason == RefuseReason::NotInRoster || s.claimed < 0
                             ? QStringLiteral("refuse %1").arg(int(reason))
                             : QStringLiteral("refuse %1 %2").arg(int(reason)).arg(s.claimed);
    boundBit(kind, QStringLiteral("conexão de %1 recusada: %2").arg(s.peer, toLog));
    write(s, WireType::Refuse, 0, encodeRefuse({reason, toPeer}), kWireOldestVersion);
    if (reactor_->lingering() >= limits_.maxRefusedLingering) {
        // Refusals come faster than they go: the peer learns no reason.
        forget(s);
        return;
    }
    // Let the refusal reach the terminal before the connection goes.
    flushSession(s);
    reactor_->closeAfterSending(s.id, 2000);
    forget(s, false);
}

void VexaLinkServer::forget(LinkSession& s, bool abortConnection) {
    if (abortConnection) reactor_->abort(s.id);
    buffered_ -= s.bufferedCounted;
    sessions_.erase(s.id);  // s is gone from here on
}

void VexaLinkServer::dropUnidentified(LinkSession& s, const QString& kind, const QString& text) {
    boundBit(kind, text);
    forget(s);
}

void VexaLinkServer::closeSession(LinkSession& s, const QString& reason, bool fault, bool logged) {
    if (s.identified) {
        if (logged && fault)
            qCWarning(lcLink).noquote() << who(s) << "desconectado por falha:" << reason;
        else if (logged)
            qCInfo(lcLink).noquote() << who(s) << "desconectado:" << reason;
        byNumero_.remove(s.numero);
        post([this, numero = s.numero] { emit OnDisconnected(numero); });
    } else {
        qCWarning(lcLink).noquote() << "conexão de" << s.peer << "fechada:" << reason;
    }
    forget(s);
}

}  // namespace zelvar
