#pragma once

#include <QColor>
#include <QIcon>
#include <QIdentityProxyModel>

#include "data/terminal_table.h"
#include "ui/row_texts.h"

namespace zelvar {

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

    bool communicating_ = false;
    QIcon online_;
    QIcon offline_;
    QIcon refused_;
    QIcon fingerprint_;
};

}  // namespace zelvar
