#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include "common/service_metrics.h"

namespace zelvar {

class TerminalTable;

// What the database module says of itself, for the summary.
struct DatabaseStatus {
    bool available = true;          // attached and answering
    bool decisionsFailing = false;  // decisions time out or their connection is lost
    bool passagesWaiting = false;   // passages kept aside until it answers again
};

// How the site is doing, in a few numbers: terminals online of those in operation,
// passages and refusals today, the database, and the last error the event log showed.
// The counts of the day come from the server's own counters, which run since the process
// started: the day's first reading is the base of the day's counts.
class SiteSummary final : public QObject {
    Q_OBJECT
  public:
    struct Counts {
        int inOperation = 0;
        int online = 0;
        quint64 passagesToday = 0;
        quint64 refusalsToday = 0;
    };

    explicit SiteSummary(QObject* parent = nullptr);

    // Reads the table's online marks and the counters as they are on `today`.
    void refresh(const TerminalTable& table, const ServiceMetrics::Snapshot& counters,
                 const QDate& today);
    void setDatabase(const DatabaseStatus& status);
    // A new line of the event log; an error line becomes the last error.
    void noteLogLine(const QString& line);

    const Counts& counts() const { return counts_; }
    const DatabaseStatus& database() const { return database_; }
    // The last error's whole log line; empty while there was none.
    const QString& lastError() const { return lastError_; }

    // The texts of the strip's parts and, all together, of the tray's tooltip.
    QString terminalsText() const;
    QString todayText() const;
    QString databaseText() const;
    QString lastErrorText() const;
    QString tooltip() const;

    // A line that reports a failure: the server's own error lines say "erro", "falha",
    // "não foi possível" and the like; warnings of the link say a connection failed.
    static bool isErrorLine(const QString& line);
    // Refusals among the decisions, by result code: every code but the two that release.
    static quint64 refusals(const ServiceMetrics::Snapshot& counters);

  signals:
    void changed();

  private:
    Counts counts_;
    DatabaseStatus database_;
    QString lastError_;
    QDate day_;
    quint64 passagesBase_ = 0;
    quint64 refusalsBase_ = 0;
    bool baseSet_ = false;
};

}  // namespace zelvar
