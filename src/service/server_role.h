#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "common/log_line.h"
#include "data/database_settings.h"
#include "data/journal_writer.h"
#include "data/server_lease.h"

namespace zelvar {

struct HealthSnapshot;

// [Failover] of the server's own settings file: this server's number in a pair (1 to
// kMaxServers) and the lease time. No number: a server alone, no lease.
struct FailoverSettings {
    static constexpr int kMaxServers = 8;
    int server = 0;
    qint64 leaseMs = LeaseRules::kDefaultLeaseMs;
};
// Nullopt for a server alone; `problem` says what is wrong with a value that is set.
std::optional<FailoverSettings> readFailoverSettings(const QString& ownSettingsFile,
                                                     QString* problem);

// The role of a server of a pair on the event loop: starts communication when the lease
// thread took the lease, stops it (dropping every terminal) when the lease is lost or can
// no longer be proven, tells the main application which server is active, and gives the
// command port, /health and the writers what they need to know of it.
class ServerRole final : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void()> startCommunication;
        std::function<void()> stopCommunication;
        std::function<void(const QString&)> tellMainApp;
        std::function<bool()> communicating;
    };

    ServerRole(const FailoverSettings& settings, DatabaseSettings database, LogSink log,
               QObject* parent = nullptr);
    ~ServerRole() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Starts watching (and taking) the lease.
    void start();
    // A planned stop, after the journal went to the database: gives the lease back.
    void stop(int timeoutMs);

    int server() const { return lease_.self(); }
    bool active() const { return active_; }
    // Any thread: whether terminals may be served and records written now.
    bool mayServe() const { return lease_.mayAct(); }
    // The command port's answer while standby; empty while active.
    QString standbyText() const;
    // The journal's fence: each group commits only under this server's generation.
    JournalWriter::Fence fence() const;
    void fill(HealthSnapshot& s) const;

  private:
    void onRoleChanged(bool active, qint64 generation, const QString& why);
    void checkStillActive();
    void stepDown(const QString& why);

    LogSink log_;
    ServerLease lease_;
    Hooks hooks_;
    QTimer watch_;
    bool active_ = false;
};

}  // namespace zelvar
