/*
 * Answers four HTTP paths about the running server: three JSON health answers whose status code
 * carries the verdict, and one page of metrics as text. Each request takes a fresh snapshot: the
 * callback given at construction supplies the state, and the counters and the heartbeat's age are
 * added here. The age runs from the last beat, so the liveness answer turns to 503 unless the
 * heartbeat is started and the event loop keeps turning. The routes exist from construction on;
 * listen only opens the port.
 */
#include "service/health_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>

#include "common/command_line.h"
#include "service/http_listen.h"
#include "service/process_metrics.h"

namespace zelvar {

namespace {

// Which build answers, as the usual constant-1 gauge labelled with the version.
QByteArray buildInfoMetric() {
    return "# HELP zelvar_build_info The version of the running server.\n"
           "# TYPE zelvar_build_info gauge\n"
           "zelvar_build_info{version=\"" +
           productVersion().toUtf8() + "\"} 1\n";
}

}  // namespace

HealthServer::HealthServer(Collect collect, QObject* parent)
    : QObject(parent), collect_(std::move(collect)), http_(std::make_unique<QHttpServer>()) {
    clock_.start();
    // Construction counts as a first beat, so the age starts near 0 instead of at an undefined
    // point.
    lastBeatMs_ = clock_.elapsed();
    // A JSON answer, 200 when `ok`, 503 otherwise.
    const auto json = [](const QByteArray& corpo, bool ok) {
        return QHttpServerResponse(QByteArrayLiteral("application/json"), corpo,
                                   ok ? QHttpServerResponder::StatusCode::Ok
                                      : QHttpServerResponder::StatusCode::ServiceUnavailable);
    };
    http_->route(QStringLiteral("/health"), [this, json] {
        // One snapshot feeds both the body and the status code, so the two cannot disagree.
        const HealthSnapshot s = snapshot();
        return json(healthJson(s, kHeartbeatLimitSeconds), isHealthy(s, kHeartbeatLimitSeconds));
    });
    // Alive and ready apart: a supervisor restarts a server that is not alive, and sends
    // work only to one that is ready.
    http_->route(QStringLiteral("/health/live"), [this, json] {
        const HealthSnapshot s = snapshot();
        return json(liveJson(s, kHeartbeatLimitSeconds), isLive(s, kHeartbeatLimitSeconds));
    });
    http_->route(QStringLiteral("/health/ready"), [this, json] {
        const HealthSnapshot s = snapshot();
        return json(readyJson(s), isReady(s));
    });
    http_->route(QStringLiteral("/metrics"), [this] {
        // The three blocks are joined as they stand, so each must end with a newline.
        return QHttpServerResponse(
            QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
            metricsText(snapshot()) + buildInfoMetric() + processMetricsText(readProcessMetrics()));
    });
    connect(&heartbeat_, &QTimer::timeout, this, &HealthServer::beat);
}

HealthServer::~HealthServer() = default;

bool HealthServer::listen(quint16 port, QString* erro) {
    const auto taken =
        listenHttp(*http_, std::make_unique<QTcpServer>(), QHostAddress(QHostAddress::LocalHost),
                   port, QStringLiteral("de saúde"),
                   QStringLiteral("Não foi possível abrir saúde e métricas. "), erro);
    if (!taken) return false;
    port_ = *taken;
    return true;
}

void HealthServer::startHeartbeat(int intervalMs, std::function<void()> onBeat) {
    onBeat_ = std::move(onBeat);
    heartbeat_.start(intervalMs);
    // Beats at once, after `onBeat_` is stored, so the first keep-alive does not wait a whole
    // interval.
    beat();
}

void HealthServer::beat() {
    lastBeatMs_ = clock_.elapsed();
    if (onBeat_) onBeat_();
}

HealthSnapshot HealthServer::snapshot() const {
    HealthSnapshot s = collect_ ? collect_() : HealthSnapshot{};
    s.counters = serviceMetrics().snapshot();
    // Read after the collection, so the time that took counts in the age: a beat at 12000 ms seen
    // at 14500 gives 2.5 s.
    const qint64 agora = clock_.elapsed();
    s.secondsSinceHeartbeat = double(agora - lastBeatMs_) / 1000.0;
    return s;
}

}  // namespace zelvar
