#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "data/terminal_table.h"
#include "ui/row_texts.h"

namespace zelvar {

class SiteSummary;

// What the web console's page receives, as JSON: the same texts the window shows, taken
// from the site's one model.

// A terminal's row: its number, the cells in words and their whole texts, its marks.
QJsonObject consoleRowJson(const TerminalTable::Row& row, const RowTexts& texts);
// The summary strip: the four texts and whether each part calls for attention.
QJsonObject consoleSummaryJson(const SiteSummary& summary, bool communicating);
// A terminal at a closer look: its fields and its last lines of the event log.
QJsonObject consoleDetailJson(const TerminalTable::Row& row, bool communicating,
                              const QStringList& log);

}  // namespace zelvar
