/*
 * Keeps the terminals in operation as rows in memory and serves them to a Qt view. load() reads
 * them from the database and swaps them in through setRows() as a model reset; after that the
 * setters change single rows, found by terminal number through indexOf(), and emit dataChanged so
 * that the view repaints. Setters ignore a number that is not in the table. The online mark,
 * firmware, state, last event and counters are never written back, so each load starts them
 * afresh.
 */
#include "data/terminal_table.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "common/clock.h"
#include "protocol/resultado.h"
#include "data/db_helpers.h"

namespace zelvar {

TerminalTable::TerminalTable(QObject* parent) : QAbstractTableModel(parent) {}

bool TerminalTable::load(const QSqlDatabase& db, QString* error) {
    QList<Row> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The && chain binds and executes only when prepare succeeded, so a failure at either step
    // leaves its error in `q` for the branch below. STARTING WITH is case-sensitive: "Orbita" must
    // match as written.
    const bool ok = q.prepare(QStringLiteral(
                        "SELECT CODTERMINAL, MODELOTERMINAL, DESCRICAO, LOCALIZACAO, MARCATERMINAL "
                        "FROM TERMINAIS WHERE MODELOTERMINAL STARTING WITH ? AND EMOPERACAO = ? "
                        "ORDER BY CODTERMINAL")) &&
                    [&] {
                        q.addBindValue(QStringLiteral("Orbita"));
                        q.addBindValue(QStringLiteral("S"));
                        return q.exec();
                    }();
    if (ok) {
        while (q.next()) {
            Row r;
            r.codTerminal = q.value(0).toInt();
            r.modeloTerminal = q.value(1).toString().trimmed();
            r.descricao = q.value(2).toString().trimmed();
            r.localizacao = q.value(3).toString().trimmed();
            r.marcaTerminal = q.value(4).toString().trimmed();
            rows.append(r);
        }
    } else if (error) {
        *error = databaseErrorText(q.lastError());
    }
    // The rows were gathered in a local list, so views see one reset from the old table to the new
    // one, never a half-filled table.
    setRows(ok ? rows : QList<Row>{});
    return ok;
}

// A reset makes views drop their indexes and selection; it is needed because rows may appear,
// vanish or move.
void TerminalTable::setRows(QList<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Returns the row's position, or -1 when the terminal is not loaded. Positions hold only until the
// next setRows().
int TerminalTable::indexOf(int codTerminal) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].codTerminal == codTerminal) return i;
    return -1;
}

// False before the first decision, when there is no result code yet.
bool TerminalTable::Row::ultimaRecusada() const {
    return ultimoResultado && *ultimoResultado != RESULTADO_LIBERADO &&
           *ultimoResultado != RESULTADO_LIBERADO_SEM_SENTIDO;
}

bool TerminalTable::setOnline(int codTerminal, bool status, bool contar) {
    const int i = indexOf(codTerminal);
    if (i < 0) return false;
    Row& r = rows_[i];
    // An unset mark counts as offline, so a first call with false changes nothing: the mark stays
    // unset, the column empty and no lost connection is counted.
    if (r.online.value_or(false) == status) return false;
    r.online = status;
    // Picks the counter by the new status: going online adds to `conexoes`, going offline to
    // `quedas`.
    if (contar) ++(status ? r.conexoes : r.quedas);
    r.mudancaOnline = clock().nowDateTime();
    // The whole row: how a row looks follows its online mark.
    emit dataChanged(index(i, 0), index(i, ColCount - 1));
    return true;
}

// `campo` selects the member to change and `coluna` the cell to repaint, so both must name the
// same datum. An unchanged text emits nothing.
void TerminalTable::setTexto(int codTerminal, Column coluna, QString Row::*campo,
                             const QString& texto) {
    const int i = indexOf(codTerminal);
    if (i < 0 || rows_[i].*campo == texto) return;
    rows_[i].*campo = texto;
    emit dataChanged(index(i, coluna), index(i, coluna));
}

void TerminalTable::setVersao(int codTerminal, const QString& versao) {
    setTexto(codTerminal, ColVersao, &Row::versao, versao);
}

void TerminalTable::setEstado(int codTerminal, const QString& estado, bool emManutencao) {
    const int i = indexOf(codTerminal);
    if (i < 0) return;
    Row& r = rows_[i];
    if (r.estado == estado && r.emManutencao == emManutencao) return;
    r.estado = estado;
    r.emManutencao = emManutencao;
    // The maintenance flag has no column of its own, so the whole row is announced as changed.
    emit dataChanged(index(i, 0), index(i, ColCount - 1));
}

// There is no test for equal values, unlike in the other setters: two identical events in a row
// are two decisions and both must be counted.
void TerminalTable::setUltimoEvento(int codTerminal, const QString& evento, int resultado) {
    const int i = indexOf(codTerminal);
    if (i < 0) return;
    Row& r = rows_[i];
    r.ultimoEvento = evento;
    r.ultimoResultado = resultado;
    ++r.decisoes;
    // Relies on `ultimoResultado` having been set above; tested earlier, it would count the
    // previous decision.
    if (r.ultimaRecusada()) ++r.recusas;
    emit dataChanged(index(i, 0), index(i, ColCount - 1));
}

int TerminalTable::rowCount(const QModelIndex& parent) const {
    // The table is flat: Qt asks for the children of a valid parent too, and cells have none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TerminalTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant TerminalTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& r = rows_[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case ColCodTerminal:
                return r.codTerminal;
            // "S"/"N" once set, empty before: the grid draws the online icon only for "S".
            case ColOnline:
                return r.online ? QString(*r.online ? "S" : "N") : QString();
            case ColModelo:
                return r.modeloTerminal;
            case ColDescricao:
                return r.descricao;
            case ColLocalizacao:
                return r.localizacao;
            case ColVersao:
                return r.versao;
            case ColEstado:
                return r.estado;
            case ColUltimoEvento:
                return r.ultimoEvento;
        }
    }
    // Gives the online mark as a bool for code that needs the value rather than the text. While
    // the mark is unset the answer is an invalid QVariant, which keeps "never set" apart from
    // false.
    if (role == Qt::UserRole && index.column() == ColOnline && r.online) return *r.online;
    return {};
}

QVariant TerminalTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The titles follow the order of the Column enum, so a new column needs its title at the same
    // position. They hold accented letters, hence fromUtf8 below.
    static const char* const headers[] = {"Terminal",    "On-Line",  "Modelo", "Descrição",
                                          "Localização", "Firmware", "Estado", "Último evento"};
    if (section < 0 || section >= ColCount) return {};
    return QString::fromUtf8(headers[section]);
}

}  // namespace zelvar
