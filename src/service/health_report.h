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
    int terminals = 0;               // in the roster
    int online = 0;
    QMap<QString, int> terminalsByState;  // ESTADO_* name -> terminals in it
    int historySpool = 0;                 // passages waiting for the database
    int pendingTickets = 0;               // stored tickets waiting for the database
    int passagesInFlight = 0;             // online passages not committed yet
    double decisionsPerSecond = 0;        // over the last minute
    double passagesPerSecond = 0;
    double secondsSinceHeartbeat = 0;  // since the event loop last proved alive
    ServiceMetrics::Snapshot counters;
};

// Healthy: the event loop is alive, the database answers, decisions included, and the
// monthly ticket file takes its lines. A stopped
// communication is the operator's choice, not a fault.
bool isHealthy(const HealthSnapshot& s, double heartbeatLimitSeconds);

// /health: a small JSON document.
QByteArray healthJson(const HealthSnapshot& s, double heartbeatLimitSeconds);

// /metrics: the Prometheus text exposition format (version 0.0.4).
QByteArray metricsText(const HealthSnapshot& s);

}  // namespace zelvar
