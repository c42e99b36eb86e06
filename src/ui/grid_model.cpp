#include "ui/grid_model.h"

#include "ui/marks.h"

namespace zelvar {

GridModel::GridModel(QObject* parent)
    : QIdentityProxyModel(parent),
      online_(markIcon(Mark::Online)),
      offline_(markIcon(Mark::Offline)),
      refused_(markIcon(Mark::Refused)),
      fingerprint_(markIcon(Mark::Fingerprint)) {}

void GridModel::setCommunicating(bool communicating) {
    if (communicating_ == communicating) return;
    communicating_ = communicating;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

const TerminalTable* GridModel::table() const {
    return qobject_cast<const TerminalTable*>(sourceModel());
}

RowMarks GridModel::marks(int row) const {
    const TerminalTable* t = table();
    if (!t || row < 0 || row >= t->rows().size()) return {};
    return RowMarks::of(t->rows()[row], communicating_);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    const TerminalTable* t = table();
    if (!t || !index.isValid() || index.row() >= t->rows().size())
        return QIdentityProxyModel::data(index, role);
    const TerminalTable::Row& r = t->rows()[index.row()];
    const int c = index.column();
    const RowTexts texts = RowTexts::of(r, communicating_);
    const RowMarks& m = texts.marks;
    switch (role) {
        case Qt::DisplayRole:
            if (c == TerminalTable::ColOnline) return QString();
            if (c == TerminalTable::ColVersao) return texts.firmware;
            if (c == TerminalTable::ColEstado) return texts.state;
            break;
        case Qt::ToolTipRole: {
            if (c == TerminalTable::ColOnline) return texts.onlineText;
            if (c == TerminalTable::ColVersao) return texts.firmwareWhole;
            if (c == TerminalTable::ColEstado) return texts.stateWhole;
            if (c == TerminalTable::ColUltimoEvento) return texts.lastEventWhole;
            // The whole text of a cell the column may cut.
            const QString whole = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
            return whole.isEmpty() ? QVariant() : QVariant(whole);
        }
        case Qt::DecorationRole:
            if (c == TerminalTable::ColOnline) return r.online.value_or(false) ? online_ : offline_;
            if (c == TerminalTable::ColEstado && m.fingerprint) return fingerprint_;
            if (c == TerminalTable::ColUltimoEvento && m.refused) return refused_;
            break;
        case Qt::BackgroundRole:
            if (m.offline) return kOfflineBackground;
            if (m.fingerprint) return kFingerprintBackground;
            if (m.refused) return kRefusedBackground;
            break;
        case Qt::ForegroundRole:
            if (m.stopped) return kStoppedText;
            // Dark text on the light marks, whatever the desktop's palette.
            if (m.offline || m.fingerprint || m.refused) return QColor(Qt::black);
            break;
        default:
            break;
    }
    return QIdentityProxyModel::data(index, role);
}

}  // namespace zelvar
