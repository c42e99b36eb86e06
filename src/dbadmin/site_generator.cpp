/*
 * Adds numbered terminals and people to a database in bulk. Both generators hand their work to
 * inTransaction, which opens the connection and commits only if everything succeeded, so a failed
 * run adds nothing. Each reads the highest number in use and continues after it, so repeated runs
 * extend the site. Both also write the links between people and terminals, so either one can be
 * run first.
 */
#include "dbadmin/site_generator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "dbadmin/admin_connection.h"

namespace zelvar {
namespace {

constexpr int kMaxTerminalNumber = 255;
constexpr qint64 kFirstGeneratedBadge = 100001;

AdminResult queryFailure(const QString& what, const QSqlQuery& q) {
    return AdminResult::failure(QString("%1: %2").arg(what, q.lastError().text()));
}

// Runs `fill` inside one transaction; rolls back on failure.
template <typename Fill>
AdminResult inTransaction(const QString& path, Fill fill) {
    AdminConnection conn(path);
    if (!conn.isOpen()) return AdminResult::failure(conn.error());
    QSqlDatabase db = conn.database();
    if (!db.transaction())
        return AdminResult::failure("não foi possível iniciar uma transação: " +
                                    db.lastError().text());
    // `fill` reports errors through its result and leaves committing to this function; a commit
    // inside it would break the all-or-nothing rule.
    AdminResult r = fill(db);
    // A failed commit becomes the result as well, so the rollback below also covers that case.
    if (r && !db.commit())
        r = AdminResult::failure("falha ao confirmar a transação: " + db.lastError().text());
    if (!r) db.rollback();
    return r;
}

}  // namespace

AdminResult generateTerminals(const QString& path, int count) {
    return inTransaction(path, [count](QSqlDatabase& db) {
        QSqlQuery q(db);
        // On an empty table COALESCE turns the missing maximum into 0, and numbering starts at 1.
        if (!q.exec("SELECT COALESCE(MAX(CODTERMINAL), 0) FROM TERMINAIS") || !q.next())
            return queryFailure("não foi possível ler os terminais", q);
        const int first = q.value(0).toInt() + 1;
        // Checked before the first insert. With 250 as the highest number, 5 more end at 251 + 5 -
        // 1 = 255 and pass, while 6 are refused.
        if (first + count - 1 > kMaxTerminalNumber)
            return AdminResult::failure(
                QString("%1 terminais depois do número %2 passariam do número %3")
                    .arg(count)
                    .arg(first - 1)
                    .arg(kMaxTerminalNumber));
        QSqlQuery ins(db);
        ins.prepare(
            "INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, LOCALIZACAO, MODELOTERMINAL, "
            "LINHA_FIRMWARE, EMOPERACAO, ENDERECOIP, ACIONAMENTOLEITOR1, UTILIZA_COFRE_COLETOR, "
            "SENTIDO_OPERACAO) VALUES (?, ?, 'Gerado', 'Orbita', 'Vexa Acesso', 'S', '', 1, 'N', "
            "'I')");
        for (int n = first; n < first + count; ++n) {
            ins.addBindValue(n);
            ins.addBindValue(QString("Catraca %1").arg(n));
            if (!ins.exec())
                return queryFailure(QString("não foi possível incluir o terminal %1").arg(n), ins);
        }
        // People already there may use the new terminals too.
        QSqlQuery link(db);
        link.prepare(
            "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) "
            "SELECT T.CODTERMINAL, P.CODIGO FROM TERMINAIS T, PEDESTRES P "
            "WHERE T.CODTERMINAL >= ? AND COALESCE(P.ATIVO, 'S') <> 'N'");
        // Numbers from `first` on were free until now, so the condition picks just the terminals
        // added above. A person whose ATIVO is null counts as active.
        link.addBindValue(first);
        if (!link.exec())
            return queryFailure("não foi possível liberar as pessoas nos novos terminais", link);
        return AdminResult::success();
    });
}

AdminResult generatePeople(const QString& path, int count) {
    return inTransaction(path, [count](QSqlDatabase& db) {
        QSqlQuery q(db);
        // Badges that are not 16 digits are someone else's numbering: skipped.
        q.prepare(
            "SELECT COALESCE(MAX(CAST(CRACHA AS BIGINT)), 0) FROM PEDESTRES "
            "WHERE CRACHA >= ? AND CRACHA SIMILAR TO '[0-9]{16}'");
        // CRACHA is compared as text. Padded to 16 digits, text order equals numeric order, so
        // "0000000000100001" works as the lower bound.
        q.addBindValue(QString::number(kFirstGeneratedBadge).rightJustified(16, '0'));
        if (!q.exec() || !q.next()) return queryFailure("não foi possível ler os crachás", q);
        // With no such badge yet the query gives 0 and numbering starts at 100001; after
        // 0000000000100250 it goes on with 100251.
        const qint64 first = qMax(kFirstGeneratedBadge, q.value(0).toLongLong() + 1);

        QSqlQuery ins(db);
        ins.prepare(
            "INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, MATRICULA, TIPO, ATIVO) "
            "VALUES (0, ?, ?, ?, 'P', 'S') RETURNING CODIGO");
        QSqlQuery link(db);
        link.prepare(
            "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) "
            "SELECT T.CODTERMINAL, ? FROM TERMINAIS T WHERE T.EMOPERACAO = 'S'");
        for (qint64 badge = first; badge < first + count; ++badge) {
            const QString number = QString::number(badge);
            ins.addBindValue(QString("Pessoa %1").arg(number));
            ins.addBindValue(number.rightJustified(16, '0'));
            ins.addBindValue(number);
            // next() fetches the row of RETURNING. The link below needs that code, not the 0
            // passed to the insert.
            if (!ins.exec() || !ins.next())
                return queryFailure(QString("não foi possível incluir o crachá %1").arg(number),
                                    ins);
            link.addBindValue(ins.value(0).toInt());
            // One statement links the person to each terminal in operation; if there is none, it
            // adds no rows and still succeeds.
            if (!link.exec())
                return queryFailure(QString("não foi possível liberar o crachá %1").arg(number),
                                    link);
        }
        return AdminResult::success();
    });
}

}  // namespace zelvar
