#pragma once

#include <QColor>
#include <QIcon>
#include <QIdentityProxyModel>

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

// Row colours, strongest first: an offline row over a fingerprint job over a refusal.
inline const QColor kOfflineBackground{255, 214, 214};
inline const QColor kFingerprintBackground{214, 230, 255};
inline const QColor kRefusedBackground{255, 236, 179};
inline const QColor kStoppedText{110, 110, 110};

// The terminal table as the operator reads it: the online mark as an icon, the state in
// words ("Parado" while stopped), the firmware in one short text, the whole text of every
// cell in its tooltip, and the rows coloured and marked by RowMarks.
class GridModel final : public QIdentityProxyModel {
    Q_OBJECT
  public:
    explicit GridModel(QObject* parent = nullptr);

    void setCommunicating(bool communicating);
    bool communicating() const { return communicating_; }
    // The marks of the row at `row` of the source table.
    RowMarks marks(int row) const;

    QVariant data(const QModelIndex& index, int role) const override;

  private:
    const TerminalTable* table() const;
    QString text(const TerminalTable::Row& r, int column) const;
    QString tooltip(const TerminalTable::Row& r, int column, const RowMarks& m) const;

    bool communicating_ = false;
    QIcon online_;
    QIcon offline_;
    QIcon refused_;
    QIcon fingerprint_;
};

}  // namespace zelvar
