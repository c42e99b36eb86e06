#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "data/terminal_table.h"

namespace zelvar {

// What makes a row of the grid stand out. Each mark has its colour and its own icon shape,
// so it reads without telling colours apart.
struct RowMarks {
    bool stopped = false;      // communication is stopped: nothing is being watched
    bool offline = false;      // communicating, and the terminal is not online
    bool refused = false;      // the last read decided there was refused
    bool fingerprint = false;  // in a fingerprint job (template maintenance, a bio request)

    static RowMarks of(const TerminalTable::Row& row, bool communicating);
};

// A terminal's row as the operator reads it, wherever it is shown (the window's grid, the
// web console): the texts of the cells and, for those a column may cut or that say more
// than they show, their whole text.
struct RowTexts {
    RowMarks marks;
    bool online = false;
    QString onlineText;  // "On-line" / "Off-line"
    QString firmware;    // the short text ("Vexa 5.1.0 · Bio 2.0 (MDB01)")
    QString firmwareWhole;
    QString state;  // in words; "Parado" while communication is stopped
    QString stateWhole;
    QString lastEvent;
    QString lastEventWhole;

    static RowTexts of(const TerminalTable::Row& row, bool communicating);
};

// A terminal at a closer look: its fields, label and value, in the order shown.
QList<QPair<QString, QString>> detailFields(const TerminalTable::Row& row, bool communicating);

// The last `max` lines of `log` about terminal `numero` ("Vexa 2: ...", "Vexa 2 ...",
// "terminal 2"), oldest first; terminal 2 is not terminal 21.
QStringList terminalLogLines(int numero, const QStringList& log, int max);

}  // namespace zelvar
