#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "service/health_report.h"

class QHttpServer;

namespace zelvar {

// /health and /metrics over HTTP, on loopback only. Runs on the event loop's thread: a
// request is answered between two visits of the driver, from counters already kept, so
// a scrape never waits on the database or a terminal.
//
// It also keeps the loop's heartbeat: a tick every second proves the event loop turns
// (the watchdog is fed from it). Rates are left to the query over the counters.
class HealthServer : public QObject {
    Q_OBJECT
  public:
    using Collect = std::function<HealthSnapshot()>;

    explicit HealthServer(Collect collect, QObject* parent = nullptr);
    ~HealthServer() override;

    // Listens on 127.0.0.1:`port` (0: any free port). False, with the reason in `erro`.
    bool listen(quint16 port, QString* erro = nullptr);
    quint16 port() const { return port_; }

    // Starts the heartbeat; `onBeat` runs at every tick (the watchdog's keep-alive).
    void startHeartbeat(int intervalMs, std::function<void()> onBeat = {});
    // One tick by hand (tests).
    void beat();

    // The snapshot the endpoints show now, the counters and the heartbeat's age filled in.
    HealthSnapshot snapshot() const;

    // Longer than this without a tick and /health says the loop is stuck.
    static constexpr double kHeartbeatLimitSeconds = 10.0;

  private:
    Collect collect_;
    std::unique_ptr<QHttpServer> http_;
    quint16 port_ = 0;
    QTimer heartbeat_;
    std::function<void()> onBeat_;
    QElapsedTimer clock_;
    qint64 lastBeatMs_ = 0;
};

}  // namespace zelvar
