#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include "common/service_metrics.h"

namespace zelvar {

// What the health and metrics endpoints show, read off the running server in one go.
struct HealthSnapshot {
    bool communicating = false;  // communication started ("Iniciar Comunicação")
    bool databaseConnected = false;
    bool decisionsFailing = false;   // decisions time out, or their connection is lost
    bool ticketFileFailing = false;  // the monthly ticket file refuses writes, lines wait
    bool journalFailing = false;     // the journal refuses writes: records kept in memory
    int terminals = 0;               // in the roster
    int online = 0;                  // connected now and in service (idle or at work)
    // Readiness: the database attached (whether or not passages wait in the spool), the
    // terminals' port open with the machine running, the main application's command port
    // open.
    bool databaseAttached = false;
    bool terminalPortOpen = false;
    bool commandPortOpen = false;
    QMap<QString, int> terminalsByState;  // ESTADO_* name -> terminals in it
    int historySpool = 0;                 // passages in the journal, not yet in the database
    int pendingTickets = 0;               // stored tickets in the journal, not yet in it
    int passagesInFlight = 0;             // online passages not committed yet
    double secondsSinceHeartbeat = 0;     // since the event loop last proved alive
    // A server of a pair: "active" or "standby", and the lease generation it holds (0
    // when standby); empty for a server alone.
    QString role;
    qint64 leaseGeneration = 0;
    ServiceMetrics::Snapshot counters;
};

// Healthy: the event loop is alive, the database answers, decisions included, and the
// monthly ticket file takes its lines. A stopped
// communication is the operator's choice, not a fault.
bool isHealthy(const HealthSnapshot& s, double heartbeatLimitSeconds);

// Alive: the event loop turns (its heartbeat is recent). A server that is not alive is to
// be restarted.
bool isLive(const HealthSnapshot& s, double heartbeatLimitSeconds);

// Ready: it serves the site now: database attached, both ports open, communication
// started. A server that is alive and not ready is starting, stopped by the operator, or
// waiting for its database.
bool isReady(const HealthSnapshot& s);

// /health: a small JSON document.
QByteArray healthJson(const HealthSnapshot& s, double heartbeatLimitSeconds);

// /health/live and /health/ready: {"live": bool} or {"ready": bool, and what it lacks}.
QByteArray liveJson(const HealthSnapshot& s, double heartbeatLimitSeconds);
QByteArray readyJson(const HealthSnapshot& s);

// /metrics: the Prometheus text exposition format (version 0.0.4).
QByteArray metricsText(const HealthSnapshot& s);

}  // namespace zelvar
