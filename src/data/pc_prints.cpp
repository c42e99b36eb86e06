/*
 * Keeps the PC reader's prints in the database and loads them into the reader's index. Reads run
 * at once on the connection that the store's function returns. Inserts and deletions do the same
 * unless a gateway is set; then true means only that the work was queued, and a later failure
 * reaches the log, not the caller. Loading takes the whole list first, then empties the index and
 * adds each usable print under its person's code.
 */
#include "data/pc_prints.h"

#include <QSqlError>
#include <QSqlQuery>

#include "bio/fingerprint_layer.h"
#include "common/log_categories.h"
#include "data/db_helpers.h"
#include "data/lookup_gateway.h"

namespace zelvar {

PcPrintStore::PcPrintStore(std::function<QSqlDatabase()> banco, bool membros)
    : banco_(std::move(banco)), membros_(membros) {}

std::optional<QList<PcPrint>> PcPrintStore::ler(QString* erro) const {
    QSqlQuery q(banco_());
    q.setForwardOnly(true);
    // A NULL in ATIVO fails the plain comparison, so that person's prints are left out; COALESCE
    // turns it into 'S' and keeps them.
    const QString ativo =
        membros_ ? QStringLiteral("P.ATIVO = 'S'") : QStringLiteral("COALESCE(P.ATIVO, 'S') = 'S'");
    // The inner join also drops prints whose person no longer has a row in PEDESTRES.
    if (!q.exec(QStringLiteral("SELECT D.CODIGO, D.CODPEDESTRE, D.FIR FROM PC_DIGITAIS D "
                               "INNER JOIN PEDESTRES P ON D.CODPEDESTRE = P.CODIGO WHERE ") +
                ativo + QStringLiteral(" ORDER BY D.CODIGO"))) {
        if (erro) *erro = databaseErrorText(q.lastError());
        return std::nullopt;
    }
    // A query that matches nobody gives an empty list, which callers can tell from the nullopt of
    // a refused query.
    QList<PcPrint> lista;
    while (q.next()) lista.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return lista;
}

namespace {

bool inserir(const QSqlDatabase& db, int codPedestre, const QString& fir, QString* erro) {
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("INSERT INTO PC_DIGITAIS (CODPEDESTRE, FIR) VALUES (?, ?)"))) {
        q.addBindValue(codPedestre);
        q.addBindValue(fir);
        if (q.exec()) return true;
    }
    if (erro) *erro = databaseErrorText(q.lastError());
    return false;
}

// Deleting for a person without prints still returns true: the statement runs and removes zero
// rows.
bool apagar(const QSqlDatabase& db, int codPedestre, QString* erro) {
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("DELETE FROM PC_DIGITAIS WHERE CODPEDESTRE = ?"))) {
        q.addBindValue(codPedestre);
        if (q.exec()) return true;
    }
    if (erro) *erro = databaseErrorText(q.lastError());
    return false;
}

// `escrever` on the gateway; its failure logged there with `texto` before the reason.
bool naGateway(LookupGateway& gateway, QString texto,
               std::function<bool(const QSqlDatabase&, QString*)> escrever, QString* erro) {
    // The work may run after this call has returned, so it holds its own copies of the text and
    // the function, and writes its reason to a local string instead of the caller's `erro`.
    if (gateway.post([texto, escrever](const QSqlDatabase& db) {
            QString motivo;
            if (escrever(db, &motivo)) return true;
            qCCritical(lcData).noquote() << texto + motivo;
            return false;
        }))
        return true;
    if (erro) *erro = QStringLiteral("fila de consultas cheia ou parada");
    return false;
}

}  // namespace

bool PcPrintStore::gravar(int codPedestre, const QString& fir, QString* erro) const {
    if (gateway_)
        return naGateway(
            *gateway_,
            QStringLiteral("Erro ao incluir digital: digital da pessoa %1 não gravada no banco: ")
                .arg(codPedestre),
            [codPedestre, fir](const QSqlDatabase& db, QString* motivo) {
                return inserir(db, codPedestre, fir, motivo);
            },
            erro);
    return inserir(banco_(), codPedestre, fir, erro);
}

bool PcPrintStore::excluir(int codPedestre, QString* erro) const {
    if (gateway_)
        return naGateway(
            *gateway_,
            QStringLiteral("Erro ao excluir digital: digitais da pessoa %1 não excluídas do "
                           "banco: ")
                .arg(codPedestre),
            [codPedestre](const QSqlDatabase& db, QString* motivo) {
                return apagar(db, codPedestre, motivo);
            },
            erro);
    return apagar(banco_(), codPedestre, erro);
}

int CarregaDigitais(FingerprintLayer& leitor, const PcPrintStore& digitais, const LogSink& log) {
    log(QStringLiteral("Carregando digitais..."));
    QString erro;
    const std::optional<QList<PcPrint>> lista = digitais.ler(&erro);
    // Cleared before the result is checked: a failed read leaves the index empty, not stale, and
    // returns 0 just as an empty table does.
    leitor.clearIndex();
    if (!lista) {
        log.error(QStringLiteral("Problemas ao carregar impressões digitais!\r") + erro);
        return 0;
    }
    int carregadas = 0;
    for (const PcPrint& d : *lista) {
        // A blank FIR is passed over without a warning. With three rows, one blank and one
        // rejected, the log gets one warning and the result is 1.
        if (d.fir.trimmed().isEmpty()) continue;
        // The person's code goes in with the print, so two rows of one person are added under the
        // same code; the row's own code serves only the warning.
        if (leitor.addToIndex(d.fir, d.codPedestre))
            ++carregadas;
        else
            log.warning(
                QStringLiteral("Problemas ao carregar impressões digitais!\rCod.: registro não "
                               "aceito pelo leitor\rIDDigital: %1")
                    .arg(d.codigo));
    }
    log(QStringLiteral("%1 Digitais carregadas.").arg(carregadas));
    return carregadas;
}

}  // namespace zelvar
