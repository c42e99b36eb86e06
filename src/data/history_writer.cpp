/*
 * Writes history rows by calling a stored procedure with positional parameters. insertHistory and
 * insertHistoryGroup open, commit or roll back a transaction themselves, while
 * prepareHistoryInsert and runHistoryInsert leave that to the caller. All of them bind the values
 * from historyInsertValues and run through `executar`, so the statement and that list must change
 * together.
 */
#include "data/history_writer.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "data/db_helpers.h"

namespace zelvar {

namespace {

const QString kInsereHistorico = QStringLiteral(
    "EXECUTE PROCEDURE SP_INSERE_HISTORICO(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The longest text the procedure's inputs take (db/procedures.sql): a longer one is cut
// here, as the procedure cuts it to its column, so that no row is refused for its form. A
// badge keeps its last characters, as the procedure keeps its last 16.
constexpr qsizetype kTextoMaximo = 1000;

QString cortado(const QString& texto) {
    return texto.left(kTextoMaximo);
}

// Binds one row to the prepared procedure call and runs it; the access number, or empty.
std::optional<int> executar(QSqlQuery& q, const HistoricoPassagem& r) {
    for (const QVariant& v : historyInsertValues(r)) q.addBindValue(v);
    // The access number comes back as a result row, so a call that runs but yields no row counts
    // as failed.
    if (q.exec() && q.next()) return q.value(0).toInt();
    return std::nullopt;
}

bool abrirTransacao(QSqlDatabase& db, QString* error) {
    // A closed connection is told apart first, because it gets a fixed text instead of the
    // driver's last error.
    if (db.isOpen() && db.transaction()) return true;
    if (error)
        *error = db.isOpen() ? databaseErrorText(db.lastError())
                             : QStringLiteral("banco de dados desconectado");
    return false;
}

}  // namespace

const QString& historyInsertStatement() {
    return kInsereHistorico;
}

// Values are bound by position: swapping two entries would put them in the wrong inputs without
// any error here. An absent vehicle is a null that still has the type int.
QVariantList historyInsertValues(const HistoricoPassagem& r) {
    const auto umCaractere = [](QChar c) { return c.isNull() ? QString() : QString(c); };
    return {r.horarioPassagem,
            r.cracha.right(kTextoMaximo),
            umCaractere(r.sentido),
            r.codHorario(),
            r.numTerminal,
            umCaractere(r.estado),
            cortado(r.msgErro),
            r.codPedestre,
            r.codEmpresa,
            r.localVisita,
            cortado(r.tipoPedestre),
            cortado(r.tipoAcesso),
            r.tabela,
            cortado(r.origem),
            r.canalLeitor,
            r.codVeiculo > 0 ? QVariant(r.codVeiculo) : QVariant(QMetaType::fromType<int>()),
            cortado(r.liberadoMestre)};
}

std::optional<int> insertHistory(QSqlDatabase db, const HistoricoPassagem& r, QString* error) {
    if (!abrirTransacao(db, error)) return std::nullopt;
    std::optional<int> numero;
    {
        // The query lives in an inner scope so that its statement is released before the commit or
        // rollback below.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.prepare(kInsereHistorico)) numero = executar(q, r);
        if (!numero && error) *error = databaseErrorText(q.lastError());
    }
    // The number is returned only once the commit has succeeded; until then the row could still
    // vanish. A failed commit reports the connection's error, not the query's.
    if (numero && db.commit()) return numero;
    if (numero && error) *error = databaseErrorText(db.lastError());
    db.rollback();
    return std::nullopt;
}

bool prepareHistoryInsert(QSqlQuery& q) {
    q.setForwardOnly(true);
    return q.prepare(kInsereHistorico);
}

std::optional<int> runHistoryInsert(QSqlQuery& q, const HistoricoPassagem& r, QString* error) {
    // Releases the previous row's result but keeps the statement prepared, so it can run again for
    // the next row.
    q.finish();
    const std::optional<int> numero = executar(q, r);
    if (!numero && error) *error = databaseErrorText(q.lastError());
    return numero;
}

std::optional<QList<int>> insertHistoryGroup(QSqlDatabase db, const QList<HistoricoPassagem>& rows,
                                             QString* error) {
    // With no rows, the empty transaction is committed and the result is an empty list, which
    // callers must not confuse with the empty optional of a failure.
    if (!abrirTransacao(db, error)) return std::nullopt;
    QList<int> numeros;
    numeros.reserve(rows.size());
    bool ok = true;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        ok = q.prepare(kInsereHistorico);
        for (const HistoricoPassagem& r : rows) {
            if (!ok) break;
            q.finish();
            const std::optional<int> numero = executar(q, r);
            ok = numero.has_value();
            // Numbers are added in row order, so entry i belongs to rows[i]. If the second of
            // three rows fails, the third is not tried and the first one's number is dropped with
            // the rollback.
            if (ok) numeros.append(*numero);
        }
        if (!ok && error) *error = databaseErrorText(q.lastError());
    }
    if (ok && db.commit()) return numeros;
    if (ok && error) *error = databaseErrorText(db.lastError());
    db.rollback();
    return std::nullopt;
}

}  // namespace zelvar
