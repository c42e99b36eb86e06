#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>

#include "data/terminal_table.h"
#include "ui/row_texts.h"

namespace zelvar {

class SiteSummary;

// What the web console's page receives, as JSON: the same texts the window shows, taken
// from the site's one model.

// Who a page is: the session's user and whether it may start and stop communication.
struct ConsoleViewer {
    QString user;
    bool mayControl = false;
    QByteArray token;  // the session's, so logging out closes its pages
};

// A terminal's row as the page shows it.
struct ConsoleRow {
    TerminalTable::Row row;
    RowTexts texts;
};

// The summary strip: the four texts and whether each part calls for attention.
struct ConsoleSummary {
    QString terminals;
    bool terminalsAlert = false;
    QString today;
    QString database;
    bool databaseAlert = false;
    QString lastError;
    QString lastErrorLine;

    static ConsoleSummary of(const SiteSummary& summary, bool communicating);
};

// What a page is sent: the whole site (a snapshot) or what changed since the last push.
// Gathered on the event loop from the site's model (copies of shared texts) and turned
// into JSON away from it.
struct ConsoleUpdate {
    bool snapshot = false;
    QStringList columns;   // a snapshot's: the grid's column titles
    ConsoleViewer viewer;  // a snapshot's: whom it is for
    QList<ConsoleRow> rows;
    bool allRows = false;  // the rows are all there are
    std::optional<ConsoleSummary> summary;
    std::optional<bool> communicating;
    QStringList log;

    bool empty() const {
        return !snapshot && rows.isEmpty() && !summary && !communicating && log.isEmpty();
    }
};

QJsonObject consoleRowJson(const TerminalTable::Row& row, const RowTexts& texts);
QJsonObject consoleSummaryJson(const ConsoleSummary& summary);
// The message of an update, as the page reads it (UTF-8: made once, sent to every page).
QByteArray consoleUpdateJson(const ConsoleUpdate& update);
// A terminal at a closer look: its fields and its last lines of the event log.
QByteArray consoleDetailJson(const TerminalTable::Row& row, bool communicating,
                             const QStringList& log);

}  // namespace zelvar
