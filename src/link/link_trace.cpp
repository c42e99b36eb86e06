/*
 * Turns link frames into one-line text and decides from a setting which terminals are traced.
 * describeFrame writes the common head and details() adds the payload, decoded by frame type where
 * that is possible. LinkTraceFilter holds either a set of terminal numbers or a flag for all of
 * them.
 */
#include "link/link_trace.h"

#include <QRegularExpression>

#include "protocol/command_names.h"

namespace zelvar {

namespace {

const char* typeName(WireType type) {
    switch (type) {
        case WireType::Challenge:
            return "CHALLENGE";
        case WireType::Hello:
            return "HELLO";
        case WireType::Welcome:
            return "WELCOME";
        case WireType::Refuse:
            return "REFUSE";
        case WireType::Command:
            return "COMMAND";
        case WireType::Ack:
            return "ACK";
        case WireType::Nack:
            return "NACK";
        case WireType::Data:
            return "DATA";
        case WireType::Ticket:
            return "TICKET";
        case WireType::TicketResponse:
            return "TICKET_RESPONSE";
    }
    return "?";
}

// A command without a known name is still shown by its number, with "?" for the name.
QString command(quint8 comando) {
    const char* nome = nomeComando(comando);
    return QStringLiteral(" cmd %1 %2").arg(comando).arg(QLatin1String(nome ? nome : "?"));
}

// The length is that of the whole block even when the bytes are cut at kTraceMaxBytes, which "
// ..." marks. Bytes 01 02 ff give " len 3: 01 02 ff".
QString block(const QByteArray& bytes) {
    QString out = QStringLiteral(" len %1").arg(bytes.size());
    if (bytes.isEmpty()) return out;
    out += QLatin1String(": ") + QLatin1String(bytes.left(kTraceMaxBytes).toHex(' '));
    if (bytes.size() > kTraceMaxBytes) out += QLatin1String(" ...");
    return out;
}

// The readable part of a payload; the raw payload when it does not decode.
QString details(const WireFrame& frame) {
    // A case that decodes returns at once; one that does not breaks out to the "malformed" line at
    // the end, so no frame goes missing from the trace.
    switch (frame.type) {
        case WireType::Command:
            if (const auto c = decodeCommand(frame.payload)) {
                const QString kind = c->kind == CommandKind::Send
                                         ? QStringLiteral(" send pkt %1").arg(c->numeroPacote)
                                         : QStringLiteral(" receive %1").arg(c->tamanhoResposta);
                return command(c->comando) + kind + block(c->pacote);
            }
            break;
        case WireType::Ack:
        case WireType::Nack:
        case WireType::Data:
            if (const auto r = decodeReply(frame.type, frame.payload))
                return command(r->comando) + block(r->data);
            break;
        case WireType::Ticket:
            if (const auto t = decodeTicket(frame.payload))
                return (t->answerAck ? QStringLiteral(" answer") : QString()) + block(t->bytes);
            break;
        // The remaining types are shown as raw bytes without decoding, so they are not called
        // malformed.
        default:
            return block(frame.payload);
    }
    return QStringLiteral(" malformed") + block(frame.payload);
}

}  // namespace

LinkTraceFilter LinkTraceFilter::all() {
    LinkTraceFilter f;
    f.all_ = true;
    return f;
}

std::optional<LinkTraceFilter> LinkTraceFilter::parse(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    LinkTraceFilter f;
    for (const QString& item : text.split(separators, Qt::SkipEmptyParts)) {
        if (item.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
            item.compare(QLatin1String("todos"), Qt::CaseInsensitive) == 0) {
            // Reading goes on after "all", so a bad item later in the text is still refused.
            f.all_ = true;
            continue;
        }
        bool ok = false;
        const int numero = item.toInt(&ok);
        // One bad item rejects the whole text: "3,x" gives no filter, while an empty text gives
        // one without numbers.
        if (!ok || numero < 0) return std::nullopt;
        f.numeros_.insert(numero);
    }
    return f;
}

// A ticket answer numbered 12 from terminal 7 with bytes 01 02 reads "Vexa 7 <- TICKET #12 answer
// len 2: 01 02".
QString describeFrame(FrameDirection direction, int numero, const WireFrame& frame) {
    return QStringLiteral("Vexa %1 %2 %3 #%4")
               .arg(numero)
               .arg(direction == FrameDirection::ToTerminal ? QLatin1String("->")
                                                            : QLatin1String("<-"))
               .arg(QLatin1String(typeName(frame.type)))
               .arg(frame.seq) +
           details(frame);
}

}  // namespace zelvar
