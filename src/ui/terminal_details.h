#pragma once

#include <QDialog>
#include <QStringList>

#include "data/terminal_table.h"

namespace zelvar {

// A terminal at a closer look (double-click on its row): what it is, how its link has
// done since communication started (connections made and lost, decisions and refusals),
// and its last lines of the event log. Opened without waiting; a snapshot of the moment.
class TerminalDetails final : public QDialog {
    Q_OBJECT
  public:
    TerminalDetails(const TerminalTable::Row& row, bool communicating, const QStringList& log,
                    QWidget* parent = nullptr);

    // The last `max` lines of `log` about terminal `numero` ("Vexa 2: ...", "Vexa 2 ...",
    // "terminal 2"), oldest first; terminal 2 is not terminal 21.
    static QStringList linesOf(int numero, const QStringList& log, int max);

    static constexpr int kLines = 30;
};

}  // namespace zelvar
