/*
 * Turns one HealthSnapshot into the answers a monitor reads: small JSON bodies for live, ready and
 * health, and a metrics page in the Prometheus text format. Three verdicts, `isLive`, `isReady`
 * and `isHealthy`, are worked out from the snapshot alone, and the JSON and the metrics call them
 * rather than repeat the test, so a verdict has one definition. The metrics page is built up in a
 * Writer and returned as bytes. Nothing is measured or kept here between calls.
 */
#include "service/health_report.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "protocol/resultado.h"

namespace zelvar {

namespace {

// Ten significant digits, with '.' as the decimal point whatever the locale: 0.0005 and 2500000
// come out as they are, and from 1e10 up the exponent form is used.
QString number(double v) {
    return QString::number(v, 'g', 10);
}

// A label value with the three characters the format escapes.
QString labelValue(const QString& v) {
    QString out = v;
    // The backslash goes first: a"b becomes a\"b, but with the quote replaced first, its new
    // backslash would be doubled in turn and the quote would end the value early.
    out.replace(u'\\', QLatin1String("\\\\"));
    out.replace(u'"', QLatin1String("\\\""));
    out.replace(u'\n', QLatin1String("\\n"));
    return out;
}

// Collects the page as text. The format wants all lines of a metric in one group under its HELP
// and TYPE, so call `header` once per name and then all of its samples before the next header. The
// help text is written unescaped: keep backslashes and line breaks out of it.
class Writer {
  public:
    void header(const char* name, const char* type, const char* help) {
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                     .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    // `labels` is the finished inside of the braces, such as state="x"; it goes in as it is, so
    // free text in it must have passed through `labelValue`.
    void sample(const char* name, double value, const QString& labels = {}) {
        text_ += QLatin1String(name);
        if (!labels.isEmpty()) text_ += u'{' + labels + u'}';
        text_ += u' ' + number(value) + u'\n';
    }
    // Writes the buckets, then +Inf, _sum and _count. The bucket counts are not added up here:
    // `cumulative` must already hold, for each bound, everything at or below it. Micros become
    // seconds, so a bound of 250 would read le="0.00025".
    void histogram(const char* name, const char* help, const ServiceMetrics::Histogram& h) {
        header(name, "histogram", help);
        const QString bucket = QLatin1String(name) + QLatin1String("_bucket");
        const QByteArray b = bucket.toLatin1();
        for (std::size_t i = 0; i < ServiceMetrics::kBucketsMicros.size(); ++i)
            sample(b.constData(), double(h.cumulative[i]),
                   QStringLiteral("le=\"%1\"")
                       .arg(number(double(ServiceMetrics::kBucketsMicros[i]) / 1e6)));
        // The +Inf bucket holds every observation, so it must equal _count; both come from
        // `h.count`.
        sample(b.constData(), double(h.count), QStringLiteral("le=\"+Inf\""));
        const QByteArray sum = QByteArray(name) + "_sum";
        const QByteArray count = QByteArray(name) + "_count";
        sample(sum.constData(), double(h.sumMicros) / 1e6);
        sample(count.constData(), double(h.count));
    }
    QByteArray bytes() const { return text_.toUtf8(); }

  private:
    QString text_;
};

}  // namespace

// The limit itself still counts as live.
bool isLive(const HealthSnapshot& s, double heartbeatLimitSeconds) {
    return s.secondsSinceHeartbeat <= heartbeatLimitSeconds;
}

// Asks whether the server can serve the site now, so stopping communication alone makes it not
// ready. It reads `databaseAttached`, while `isHealthy` reads `databaseConnected`: the two
// verdicts can differ over the database.
bool isReady(const HealthSnapshot& s) {
    return s.databaseAttached && s.terminalPortOpen && s.commandPortOpen && s.communicating;
}

QByteArray liveJson(const HealthSnapshot& s, double heartbeatLimitSeconds) {
    QJsonObject o;
    o[QStringLiteral("live")] = isLive(s, heartbeatLimitSeconds);
    o[QStringLiteral("secondsSinceHeartbeat")] = s.secondsSinceHeartbeat;
    // Without a role both fields are left out rather than sent empty, so a reader must accept
    // their absence.
    if (!s.role.isEmpty()) {
        o[QStringLiteral("role")] = s.role;
        o[QStringLiteral("leaseGeneration")] = s.leaseGeneration;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray readyJson(const HealthSnapshot& s) {
    QJsonObject o;
    o[QStringLiteral("ready")] = isReady(s);
    o[QStringLiteral("database")] =
        s.databaseAttached ? QStringLiteral("attached") : QStringLiteral("away");
    o[QStringLiteral("terminalPort")] = s.terminalPortOpen;
    o[QStringLiteral("commandPort")] = s.commandPortOpen;
    o[QStringLiteral("communicating")] = s.communicating;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Asks whether something is failing, not whether the site is served: with communication stopped or
// a port closed the status can still be "ok" while `ready` is false. The heartbeat test is the
// same as in `isLive`; change them together, or "ok" could appear beside a false `live`.
bool isHealthy(const HealthSnapshot& s, double heartbeatLimitSeconds) {
    return s.databaseConnected && !s.decisionsFailing && !s.ticketFileFailing &&
           !s.journalFailing && s.secondsSinceHeartbeat <= heartbeatLimitSeconds;
}

QByteArray healthJson(const HealthSnapshot& s, double heartbeatLimitSeconds) {
    QJsonObject o;
    o[QStringLiteral("status")] =
        isHealthy(s, heartbeatLimitSeconds) ? QStringLiteral("ok") : QStringLiteral("degraded");
    o[QStringLiteral("live")] = isLive(s, heartbeatLimitSeconds);
    o[QStringLiteral("ready")] = isReady(s);
    o[QStringLiteral("communicating")] = s.communicating;
    // The same key as in `readyJson` but from another field: there it tells attached, here
    // connected.
    o[QStringLiteral("database")] =
        s.databaseConnected ? QStringLiteral("connected") : QStringLiteral("away");
    o[QStringLiteral("decisions")] =
        s.decisionsFailing ? QStringLiteral("failing") : QStringLiteral("ok");
    o[QStringLiteral("ticketFile")] =
        s.ticketFileFailing ? QStringLiteral("failing") : QStringLiteral("ok");
    o[QStringLiteral("journal")] =
        s.journalFailing ? QStringLiteral("failing") : QStringLiteral("ok");
    o[QStringLiteral("terminals")] = s.terminals;
    o[QStringLiteral("online")] = s.online;
    o[QStringLiteral("historySpool")] = s.historySpool;
    o[QStringLiteral("pendingTickets")] = s.pendingTickets;
    o[QStringLiteral("secondsSinceHeartbeat")] = s.secondsSinceHeartbeat;
    if (!s.role.isEmpty()) {
        o[QStringLiteral("role")] = s.role;
        o[QStringLiteral("leaseGeneration")] = s.leaseGeneration;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray metricsText(const HealthSnapshot& s) {
    Writer w;
    w.header("zelvar_communicating", "gauge", "1 while communication with the terminals runs.");
    w.sample("zelvar_communicating", s.communicating ? 1 : 0);
    w.header("zelvar_database_connected", "gauge", "1 while the database answers.");
    w.sample("zelvar_database_connected", s.databaseConnected ? 1 : 0);
    w.header("zelvar_decisions_failing", "gauge",
             "1 while online decisions time out or cannot reach the database.");
    w.sample("zelvar_decisions_failing", s.decisionsFailing ? 1 : 0);
    w.header("zelvar_terminals", "gauge", "Terminals in the roster.");
    w.sample("zelvar_terminals", s.terminals);
    w.header("zelvar_terminals_online", "gauge", "Terminals online.");
    w.sample("zelvar_terminals_online", s.online);
    w.header("zelvar_terminals_by_state", "gauge", "Terminals in each state of the machine.");
    // Only the states present in the snapshot get a line; unlike the result codes below, the
    // others are not filled in with 0.
    for (auto it = s.terminalsByState.cbegin(); it != s.terminalsByState.cend(); ++it)
        w.sample("zelvar_terminals_by_state", it.value(),
                 QStringLiteral("state=\"%1\"").arg(labelValue(it.key())));

    w.header("zelvar_ready", "gauge",
             "1 while the server serves the site: database attached, ports open, communication "
             "started.");
    w.sample("zelvar_ready", isReady(s) ? 1 : 0);

    // Every result code the server knows has its series from the start, so a rate or an
    // increase over it means something before its first decision.
    QMap<int, quint64> decisoes = s.counters.decisions;
    // `value` gives 0 for a missing code and the present count otherwise, so nothing counted is
    // lost: with {1: 12} and known codes 1 and 2, the result is {1: 12, 2: 0}. A counted code
    // outside the known list keeps its line too. The map is a copy; the snapshot stays untouched.
    for (int codigo : ResultadosConhecidos()) decisoes.insert(codigo, decisoes.value(codigo));
    w.header("zelvar_decisions_total", "counter", "Online access decisions, by result code.");
    for (auto it = decisoes.cbegin(); it != decisoes.cend(); ++it)
        w.sample("zelvar_decisions_total", double(it.value()),
                 QStringLiteral("result=\"%1\"").arg(it.key()));
    w.header("zelvar_passages_total", "counter", "Passages recorded online.");
    w.sample("zelvar_passages_total", double(s.counters.passages));
    w.header("zelvar_tickets_collected_total", "counter",
             "Stored tickets collected from the terminals' memory.");
    w.sample("zelvar_tickets_collected_total", double(s.counters.ticketsCollected));

    // The names end in _seconds because `histogram` converts; the snapshot's figures have to be in
    // microseconds.
    w.histogram("zelvar_read_to_release_seconds",
                "From a read reaching the server to the release command leaving it.",
                s.counters.readToRelease);
    w.histogram("zelvar_database_call_seconds", "One access decision on the database.",
                s.counters.databaseCall);
    w.histogram("zelvar_journal_sync_seconds",
                "One write and sync of the journal (a group of records).", s.counters.journalSync);
    w.header("zelvar_journal_records_total", "counter", "Records synced in the journal.");
    w.sample("zelvar_journal_records_total", double(s.counters.journalRecords));
    w.header("zelvar_journal_failing", "gauge", "1 while the journal refuses writes.");
    w.sample("zelvar_journal_failing", s.journalFailing ? 1 : 0);

    w.header("zelvar_history_spool", "gauge",
             "Online passages in the journal, not yet in the database.");
    w.sample("zelvar_history_spool", s.historySpool);
    w.header("zelvar_pending_tickets", "gauge",
             "Stored tickets in the journal, not yet in the database.");
    w.sample("zelvar_pending_tickets", s.pendingTickets);
    w.header("zelvar_passages_in_flight", "gauge", "Online passages not committed yet.");
    w.sample("zelvar_passages_in_flight", s.passagesInFlight);

    w.header("zelvar_bound_hits_total", "counter",
             "Times a bound (sessions, buffered bytes, clients) refused something.");
    QMap<QString, quint64> limites = s.counters.boundsHit;
    // Filled in as the result codes are: a bound never hit shows 0 instead of being absent.
    for (const QString& limite : ServiceMetrics::knownBounds())
        limites.insert(limite, limites.value(limite));
    for (auto it = limites.cbegin(); it != limites.cend(); ++it)
        w.sample("zelvar_bound_hits_total", double(it.value()),
                 QStringLiteral("bound=\"%1\"").arg(labelValue(it.key())));

    w.header("zelvar_heartbeat_age_seconds", "gauge", "Since the event loop last proved alive.");
    // The bare age, not a verdict: no limit is passed to this function, so the reader of the
    // metrics sets its own.
    w.sample("zelvar_heartbeat_age_seconds", s.secondsSinceHeartbeat);
    // A server without a role has neither series, so a missing zelvar_server_active is not the
    // same as 0.
    if (!s.role.isEmpty()) {
        w.header("zelvar_server_active", "gauge",
                 "Of a pair of servers: 1 while this one is active, 0 while standby.");
        // Any role other than "active" gives 0.
        w.sample("zelvar_server_active", s.role == QLatin1String("active") ? 1 : 0);
        w.header("zelvar_lease_generation", "gauge",
                 "The lease generation this server holds (0 while standby).");
        // Written as the snapshot has it: the 0 of a standby must already be there.
        w.sample("zelvar_lease_generation", double(s.leaseGeneration));
    }
    return w.bytes();
}

}  // namespace zelvar
