#include "sim/simulator.h"

#include <QJsonDocument>

#include "sim/ticket_encoder.h"

namespace zelvar::sim {

namespace {

QString error(const QString& text) {
    return QStringLiteral("error: ") + text;
}
const QString kOk = QStringLiteral("ok");

// Turns a model's answer (empty when done) into a control answer.
QString done(const QString& failure) {
    return failure.isEmpty() ? kOk : error(failure);
}

}  // namespace

Simulator::Simulator(QObject* parent) : QObject(parent) {}

Simulator::~Simulator() = default;

// Returns false for a number already in use and leaves the terminal that has it untouched. A new
// one is a child of the simulator, deleted with it, and is not connected here; connectAll() does
// that.
bool Simulator::addTerminal(const TerminalSpec& fleetEntry) {
    if (terminals_.contains(fleetEntry.numero)) return false;
    auto* t = new SimTerminal(fleetEntry, this);
    // The stored key and delay are handed over here and by their setters, so it makes no
    // difference whether they are set before or after terminals are added.
    t->setSiteKey(siteKey_);
    t->setReconnectDelayMs(reconnectDelayMs_);
    connect(t, &SimTerminal::commandHandled, this, &Simulator::commandHandled);
    terminals_.insert(fleetEntry.numero, t);
    return true;
}

SimTerminal* Simulator::terminal(int numero) const {
    // Null for an unknown number, which callers have to check.
    return terminals_.value(numero, nullptr);
}

QList<SimTerminal*> Simulator::terminals() const {
    return terminals_.values();
}

void Simulator::setSiteKey(const QByteArray& key) {
    siteKey_ = key;
    for (SimTerminal* t : terminals_) t->setSiteKey(key);
}

// A terminal already waiting to reconnect keeps its planned time; the new delay counts from its
// next drop.
void Simulator::setReconnectDelayMs(qint64 ms) {
    reconnectDelayMs_ = ms;
    for (SimTerminal* t : terminals_) t->setReconnectDelayMs(ms);
}

// Also ends the stay of terminals told to keep away, since connectTo() clears that mark.
void Simulator::connectAll(const QHostAddress& host, quint16 port) {
    for (SimTerminal* t : terminals_) t->connectTo(host, port);
}

void Simulator::connectAll(const QList<ServerAddress>& servers) {
    for (SimTerminal* t : terminals_) t->connectTo(servers);
}

void Simulator::setServerSilenceMs(qint64 ms) {
    for (SimTerminal* t : terminals_) t->setServerSilenceMs(ms);
}

int Simulator::onlineCount() const {
    int n = 0;
    for (SimTerminal* t : terminals_) n += t->endpoint().isOnline() ? 1 : 0;
    return n;
}

// Late answers and planned reconnects move on only through this call, so it has to come regularly
// while the simulator runs.
void Simulator::tick() {
    for (SimTerminal* t : terminals_) t->tick();
}

QString Simulator::helpText() {
    return QStringLiteral(
        "Control commands (one per line; N is a terminal number, \"*\" all terminals where "
        "marked):\n"
        "  read N CARD [READER]          badge read on reader 1 (default) or 2\n"
        "  badread N [READER]            a read whose card bytes are not digits\n"
        "  key N CODE                    code typed on the keypad and confirmed\n"
        "  finger N ID [COMPLEMENT]      fingerprint sensor identified user ID\n"
        "  pass N [entry|exit]           the person turns the released turnstile\n"
        "  nopass N                      nobody passes: the release time runs out now\n"
        "  urn N                         the card falls into the open urn\n"
        "  sensor N S open|close         barrier sensor S (1..3) opens or closes\n"
        "  disconnect N|*                drop the connection and stay away\n"
        "  connect N|*                   come back\n"
        "  fault N|* nack|silent|late|garbage|none\n"
        "                                answer every command with a refusal, not at all,\n"
        "                                too late, with bytes that are no frame; or normally\n"
        "  tamper N|* altered|replayed|reordered|truncated|none\n"
        "                                the next frame after the handshake goes out with a\n"
        "                                byte changed, twice, after the one that follows it,\n"
        "                                or without its seal (once)\n"
        "  offline-ticket N KIND CARD [yyyy-MM-ddTHH:mm]\n"
        "                                store an offline ticket (kinds 10..13, 110..113)\n"
        "  state N                       display, LEDs, relays, clock, last blocks as JSON\n"
        "  list                          one line per terminal\n"
        "  help                          this text\n"
        "Each command answers one line, \"ok\", \"error: ...\" or JSON; help and list "
        "answer several.");
}

QString Simulator::execute(const QString& line) {
    const QStringList w = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty()) return error(QStringLiteral("empty command"));
    const QString cmd = w[0].toLower();
    if (cmd == QLatin1String("help")) return helpText();
    if (cmd == QLatin1String("list")) {
        QStringList out;
        for (SimTerminal* t : terminals_)
            out.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(t->numero())
                           .arg(toString(t->model().fleetEntry().setup),
                                toString(t->model().fleetEntry().line),
                                t->endpoint().isOnline() ? QStringLiteral("connected")
                                                         : QStringLiteral("disconnected"),
                                toString(t->fault())));
        return out.join(u'\n');
    }
    static const QStringList known = {
        "read",   "badread",    "key",     "finger", "pass",  "nopass",         "urn",
        "sensor", "disconnect", "connect", "fault",  "state", "offline-ticket", "tamper"};
    if (!known.contains(cmd))
        return error(QStringLiteral("unknown command \"%1\" (try help)").arg(cmd));
    if (w.size() < 2) return error(QStringLiteral("\"%1\" needs a terminal number").arg(cmd));

    // Commands that may address every terminal.
    QList<SimTerminal*> targets;
    if (w[1] == QLatin1String("*") &&
        (cmd == QLatin1String("disconnect") || cmd == QLatin1String("connect") ||
         cmd == QLatin1String("fault") || cmd == QLatin1String("tamper"))) {
        targets = terminals();
    } else {
        bool ok = false;
        SimTerminal* t = terminal(w[1].toInt(&ok));
        if (!ok || !t) return error(QStringLiteral("no terminal %1").arg(w[1]));
        targets.append(t);
    }
    SimTerminal* t = targets.value(0);
    if (!t) return error(QStringLiteral("no terminals"));
    TerminalModel& m = t->model();
    auto arg = [&w](int i) { return i < w.size() ? w[i] : QString(); };
    auto finish = [t](const QString& failure) {
        t->flush();
        return done(failure);
    };

    if (cmd == QLatin1String("read")) {
        if (w.size() < 3) return error(QStringLiteral("read N CARD [READER]"));
        const int reader = w.size() > 3 ? arg(3).toInt() : 1;
        return finish(m.read(arg(2), reader));
    }
    if (cmd == QLatin1String("badread")) {
        bool ok = true;
        const int reader = w.size() > 2 ? arg(2).toInt(&ok) : 1;
        if (!ok) return error(QStringLiteral("badread N [READER]"));
        return finish(m.badRead(reader));
    }
    if (cmd == QLatin1String("key")) {
        if (w.size() < 3) return error(QStringLiteral("key N CODE"));
        return finish(m.key(arg(2)));
    }
    if (cmd == QLatin1String("finger")) {
        if (w.size() < 3) return error(QStringLiteral("finger N ID [COMPLEMENT]"));
        bool ok = true;
        const int complement = w.size() > 3 ? arg(3).toInt(&ok) : -1;
        if (!ok || complement > 255) return error(QStringLiteral("bad complement %1").arg(arg(3)));
        return finish(m.finger(arg(2), complement));
    }
    if (cmd == QLatin1String("pass")) {
        std::optional<TerminalModel::Direction> d;
        if (arg(2) == QLatin1String("entry"))
            d = TerminalModel::Direction::Entry;
        else if (arg(2) == QLatin1String("exit"))
            d = TerminalModel::Direction::Exit;
        else if (!arg(2).isEmpty())
            return error(QStringLiteral("pass N [entry|exit]"));
        return finish(m.pass(d));
    }
    if (cmd == QLatin1String("nopass")) return finish(m.noPass());
    if (cmd == QLatin1String("urn")) return finish(m.urn());
    if (cmd == QLatin1String("sensor")) {
        const QString how = arg(3).toLower();
        if (how != QLatin1String("open") && how != QLatin1String("close"))
            return error(QStringLiteral("sensor N S open|close"));
        return finish(m.sensor(arg(2).toInt(), how == QLatin1String("open")));
    }
    if (cmd == QLatin1String("disconnect")) {
        for (SimTerminal* x : targets) x->dropConnection();
        return kOk;
    }
    if (cmd == QLatin1String("connect")) {
        for (SimTerminal* x : targets) x->comeBack();
        return kOk;
    }
    if (cmd == QLatin1String("fault")) {
        const auto f = parseFault(arg(2));
        if (!f) return error(QStringLiteral("fault N nack|silent|late|garbage|none"));
        for (SimTerminal* x : targets) x->setFault(*f);
        return kOk;
    }
    if (cmd == QLatin1String("tamper")) {
        const auto how = parseFrameTamper(arg(2));
        if (!how)
            return error(QStringLiteral("tamper N altered|replayed|reordered|truncated|none"));
        for (SimTerminal* x : targets) x->endpoint().tamperNext(*how);
        return kOk;
    }
    if (cmd == QLatin1String("offline-ticket")) {
        bool ok = false;
        const int kind = arg(2).toInt(&ok);
        if (!ok || kind < 0 || kind > 255 || digitsOnly(arg(3)).isEmpty())
            return error(QStringLiteral("offline-ticket N KIND CARD [yyyy-MM-ddTHH:mm]"));
        QDateTime when = m.terminalNow();
        if (w.size() > 4) {
            when = QDateTime::fromString(arg(4), Qt::ISODate);
            if (!when.isValid()) return error(QStringLiteral("bad date %1").arg(arg(4)));
        }
        m.storeOfflineTicket(quint8(kind), arg(3), when);
        return finish({});
    }
    if (cmd == QLatin1String("state"))
        return QString::fromUtf8(QJsonDocument(m.stateJson()).toJson(QJsonDocument::Compact));
    return error(QStringLiteral("unknown command \"%1\" (try help)").arg(cmd));
}

}  // namespace zelvar::sim
