#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "ui/row_texts.h"
#include "ui/site_summary.h"

namespace zelvar {

class EventLog;
class TerminalTable;

// The site as the operator sees it, wherever that is (the window, the web console): the
// terminal table, whether communication runs, the summary and the event log. Everyone who
// shows the site reads this one object, so no two views can disagree. The summary reads
// the counters and the database's state every second, and every error line of the log.
class SiteModel final : public QObject {
    Q_OBJECT
  public:
    SiteModel(TerminalTable& terminals, EventLog& log, QObject* parent = nullptr);

    TerminalTable& terminals() const { return terminals_; }
    EventLog& log() const { return log_; }
    const SiteSummary& summary() const { return summary_; }

    bool communicating() const { return communicating_; }
    // Told by the operator interface as communication starts and stops.
    void setCommunicating(bool communicating);

    // Where the summary reads the database's state; without one it shows it attached.
    void setDatabaseSource(std::function<DatabaseStatus()> source) {
        databaseSource_ = std::move(source);
    }
    // Reads the counters and the database's state into the summary now.
    void refresh();

    // The row at `row` of the table in the operator's words; empty past the end.
    RowTexts rowTexts(int row) const;

  signals:
    void communicatingChanged(bool communicating);

  private:
    TerminalTable& terminals_;
    EventLog& log_;
    SiteSummary summary_;
    bool communicating_ = false;
    std::function<DatabaseStatus()> databaseSource_;
    QTimer refresh_;
};

}  // namespace zelvar
