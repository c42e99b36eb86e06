#include "ui/grid_model.h"

#include "ui/marks.h"
#include "ui/terminal_texts.h"

namespace zelvar {

RowMarks RowMarks::of(const TerminalTable::Row& row, bool communicating) {
    RowMarks m;
    m.stopped = !communicating;
    m.offline = communicating && !row.online.value_or(false);
    m.refused = row.ultimaRecusada();
    m.fingerprint = communicating && (row.emManutencao || isFingerprintState(row.estado));
    return m;
}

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

QString GridModel::text(const TerminalTable::Row& r, int column) const {
    switch (column) {
        case TerminalTable::ColOnline:
            return {};
        case TerminalTable::ColVersao:
            return firmwareText(r.versao);
        case TerminalTable::ColEstado:
            return communicating_ ? stateLabel(r.estado) : QStringLiteral("Parado");
        default:
            return {};
    }
}

QString GridModel::tooltip(const TerminalTable::Row& r, int column, const RowMarks& m) const {
    switch (column) {
        case TerminalTable::ColOnline:
            return r.online.value_or(false) ? QStringLiteral("On-line")
                                            : QStringLiteral("Off-line");
        case TerminalTable::ColVersao:
            return r.versao;
        case TerminalTable::ColEstado: {
            QStringList partes;
            if (m.stopped) partes << QStringLiteral("Comunicação parada");
            if (m.fingerprint && r.emManutencao)
                partes << QStringLiteral("Manutenção de digitais em andamento");
            if (!r.estado.isEmpty()) partes << r.estado;
            return partes.join(u'\n');
        }
        case TerminalTable::ColUltimoEvento:
            return m.refused ? QStringLiteral("Recusado (código %1)\n%2")
                                   .arg(r.ultimoResultado.value_or(0))
                                   .arg(r.ultimoEvento)
                             : r.ultimoEvento;
        default:
            return {};
    }
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    const TerminalTable* t = table();
    if (!t || !index.isValid() || index.row() >= t->rows().size())
        return QIdentityProxyModel::data(index, role);
    const TerminalTable::Row& r = t->rows()[index.row()];
    const int c = index.column();
    const RowMarks m = RowMarks::of(r, communicating_);
    switch (role) {
        case Qt::DisplayRole:
            if (c == TerminalTable::ColOnline || c == TerminalTable::ColVersao ||
                c == TerminalTable::ColEstado)
                return text(r, c);
            break;
        case Qt::ToolTipRole: {
            if (c == TerminalTable::ColOnline || c == TerminalTable::ColVersao ||
                c == TerminalTable::ColEstado || c == TerminalTable::ColUltimoEvento)
                return tooltip(r, c, m);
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
