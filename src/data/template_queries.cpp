// The fingerprint rows of DIGITAIS as the template jobs of the terminals need them.

#include "data/template_queries.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "common/text_helpers.h"
#include "data/access_rules.h"
#include "data/db_helpers.h"

namespace zelvar {

namespace {

// Column names cannot be bound as parameters, so the queries below splice this pair into their SQL
// text as %1 and %2.
struct Colunas {
    QString um, dois;
};

Colunas nomes(TemplateColumns c) {
    return c == TemplateColumns::VexaLC
               ? Colunas{QStringLiteral("VEXA1_LC"), QStringLiteral("VEXA2_LC")}
               : Colunas{QStringLiteral("VEXA1"), QStringLiteral("VEXA2")};
}

// Joins the step's description and the driver's error text into one exception message. It never
// returns, so code after a call may assume the statement succeeded.
[[noreturn]] void falha(const QString& oque, const QSqlQuery& q) {
    throw TemplateQueryError(
        QStringLiteral("%1: %2").arg(oque, databaseErrorText(q.lastError())).toStdString());
}

// Values are bound by position, so `valores` must follow the order of the question marks in `sql`.
// The query comes back executed but standing before its first row: a caller that reads must call
// next() first. Failures at prepare or at exec both end in TemplateQueryError.
QSqlQuery executar(QSqlDatabase db, const QString& sql, const QVariantList& valores,
                   const QString& oque) {
    QSqlQuery q(db);
    // Must be set before the query runs. Rows can then be read only once, from first to last,
    // which is all the callers here do.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) falha(oque, q);
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec()) falha(oque, q);
    return q;
}

// Because a failed statement throws, a 0 from here means that nothing matched, not that the
// database could not answer.
int contar(QSqlDatabase db, const QString& sql, const QVariantList& valores, const QString& oque) {
    QSqlQuery q = executar(db, sql, valores, oque);
    return q.next() ? q.value(0).toInt() : 0;
}

// An empty text bound as such, not as NULL (which equals nothing).
QString semNulo(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// Blanks go first, since a blank in front would keep the zeros from being leftmost. A null badge
// gives an empty text.
QString cartaoSemZeros(const QVariant& cracha) {
    return RemoverZeroEsquerda(cracha.toString().trimmed());
}

// The biometric terminals in operation linked to the person that lack her templates of
// their kind since her row last changed.
const char* kTerminaisQueFaltam =
    "SELECT COUNT(*) FROM TERMINAIS_PEDESTRES TP "
    "INNER JOIN TERMINAIS T ON T.CODTERMINAL = TP.CODTERMINAL "
    "WHERE TP.CODPEDESTRE = ? AND T.EMOPERACAO = 'S' "
    "AND UPPER(T.MODELOTERMINAL) = 'ORBITA BIO' "
    "AND NOT EXISTS (SELECT 1 FROM DIGITAIS_TERMINAIS DT "
    "  WHERE DT.CODPEDESTRE = TP.CODPEDESTRE AND DT.CODTERMINAL = TP.CODTERMINAL) "
    "AND EXISTS (SELECT 1 FROM DIGITAIS D WHERE D.CODPEDESTRE = TP.CODPEDESTRE AND "
    "  ((COALESCE(T.TIPO_BIOMETRIA, 0) = 1 AND D.VEXA1_LC IS NOT NULL AND D.VEXA2_LC IS NOT NULL) "
    "  OR (COALESCE(T.TIPO_BIOMETRIA, 0) <> 1 AND D.VEXA1 IS NOT NULL AND D.VEXA2 IS NOT NULL)))";

}  // namespace

// Only 1 selects the LC pair; 0 and other values take VEXA1/VEXA2. kTerminaisQueFaltam makes the
// same split in SQL, with NULL counted as 0, so the two must change together.
TemplateColumns templateColumnsFor(int tipoBio) {
    return tipoBio == 1 ? TemplateColumns::VexaLC : TemplateColumns::Vexa;
}

// A row stays on this list while ALTERADO is 'S' and DIGITAIS_TERMINAIS has no entry for the
// person and terminal. marcarDigitalEnviada writes that entry after each delivery, so an
// interrupted job that asks again gets only what is still to be sent.
QList<TTemplate> templatesParaEnviar(QSqlDatabase db, int codTerminal, TemplateColumns colunas) {
    const Colunas c = nomes(colunas);
    const QString sql =
        QStringLiteral(
            "SELECT DISTINCT P.CODIGO AS CODPEDESTRE, P.CRACHA, D.%1, D.%2 "
            "FROM PEDESTRES P "
            "INNER JOIN DIGITAIS D ON D.CODPEDESTRE = P.CODIGO "
            "INNER JOIN TERMINAIS_PEDESTRES TP ON P.CODIGO = TP.CODPEDESTRE "
            "WHERE TP.CODTERMINAL = ? AND COALESCE(P.ATIVO, 'S') = 'S' "
            "AND D.ALTERADO = 'S' AND (D.%1 IS NOT NULL) AND (D.%2 IS NOT NULL) "
            "AND NOT EXISTS (SELECT 1 FROM DIGITAIS_TERMINAIS DT "
            "  WHERE DT.CODPEDESTRE = P.CODIGO AND DT.CODTERMINAL = TP.CODTERMINAL) "
            "ORDER BY 1")
            .arg(c.um, c.dois);
    QSqlQuery q = executar(db, sql, {codTerminal},
                           QStringLiteral("lista de digitais do terminal %1").arg(codTerminal));
    QList<TTemplate> lista;
    while (q.next()) {
        // Fields are read by their position in the SELECT, so a change to the column list must be
        // matched here.
        TTemplate t;
        t.Pessoa = QString::number(q.value(0).toInt());
        t.Cartao = cartaoSemZeros(q.value(1));
        t.Template01 = q.value(2).toString().trimmed();
        t.Template02 = q.value(3).toString().trimmed();
        lista.append(t);
    }
    return lista;
}

// A NULL ATIVO counts as active, here and in templatesParaEnviar, so only an explicit 'N' puts a
// person on this list. The order is that of the badge as stored, before its zeros are removed.
QList<TTemplate> pedestresInativos(QSqlDatabase db) {
    QSqlQuery q = executar(db,
                           QStringLiteral("SELECT DISTINCT P.CODIGO AS CODPEDESTRE, P.CRACHA "
                                          "FROM PEDESTRES P WHERE COALESCE(P.ATIVO, 'S') = 'N' "
                                          "AND P.CRACHA IS NOT NULL ORDER BY 2"),
                           {}, QStringLiteral("lista de inativos"));
    QList<TTemplate> lista;
    while (q.next()) {
        TTemplate t;
        t.Pessoa = QString::number(q.value(0).toInt());
        t.Cartao = cartaoSemZeros(q.value(1));
        lista.append(t);
    }
    return lista;
}

// EMOPERACAO is not tested, so terminals out of operation are listed too, unlike in
// kTerminaisQueFaltam.
QList<int> terminaisBiometricos(QSqlDatabase db) {
    QSqlQuery q = executar(db,
                           QStringLiteral("SELECT CODTERMINAL FROM TERMINAIS "
                                          "WHERE UPPER(MODELOTERMINAL) = 'ORBITA BIO' "
                                          "ORDER BY CODTERMINAL"),
                           {}, QStringLiteral("terminais biométricos"));
    QList<int> numeros;
    while (q.next()) numeros << q.value(0).toInt();
    return numeros;
}

// The comparison, the delivery entry and the clearing of the mark share one transaction, so a
// failure leaves none of them behind. True says that the transaction was committed, not that a
// delivery was recorded: when the row no longer matches `t`, nothing is written and the result is
// still true.
bool marcarDigitalEnviada(QSqlDatabase db, int codTerminal, int codPedestre, const TTemplate& t,
                          TemplateColumns colunas, QString* erro) {
    const Colunas c = nomes(colunas);
    // Returns before the try block because no transaction was begun, so there is nothing to roll
    // back.
    if (!db.isOpen() || !db.transaction()) {
        if (erro) *erro = databaseErrorText(db.lastError());
        return false;
    }
    try {
        // An empty template is one the terminal does not hold: it holds the row only when
        // the row has none there either.
        const int iguais =
            contar(db,
                   QStringLiteral("SELECT COUNT(*) FROM DIGITAIS WHERE CODPEDESTRE = ? AND "
                                  "COALESCE(%1, '') = ? AND COALESCE(%2, '') = ?")
                       .arg(c.um, c.dois),
                   {codPedestre, semNulo(t.Template01), semNulo(t.Template02)},
                   QStringLiteral("digital enviada"));
        // With Template01 "A" and Template02 empty, a row holding "A" and NULL matches, while one
        // holding "A" and "B" does not. Without a match ALTERADO stays as it is, and
        // templatesParaEnviar can offer the row again.
        if (iguais > 0) {
            // MATCHING makes a repeated delivery update the existing pair instead of adding a
            // second one.
            executar(db,
                     QStringLiteral("UPDATE OR INSERT INTO DIGITAIS_TERMINAIS (CODPEDESTRE, "
                                    "CODTERMINAL) VALUES (?, ?) MATCHING (CODPEDESTRE, "
                                    "CODTERMINAL)"),
                     {codPedestre, codTerminal}, QStringLiteral("digital enviada"));
            // Counted after the entry above, so this terminal no longer counts as lacking the row.
            // With terminals 1, 2 and 3 linked, deliveries to 1 and 2 leave a count of 1; the one
            // to 3 brings it to 0 and ends the round.
            if (contar(db, QString::fromLatin1(kTerminaisQueFaltam), {codPedestre},
                       QStringLiteral("terminais sem a digital")) == 0) {
                executar(db,
                         QStringLiteral("UPDATE DIGITAIS SET ALTERADO = 'N' WHERE CODPEDESTRE = ?"),
                         {codPedestre}, QStringLiteral("marca de alteração"));
                // The entries speak only for the change just delivered. If they stayed, the NOT
                // EXISTS in templatesParaEnviar would hide the person's next change from these
                // terminals.
                executar(db, QStringLiteral("DELETE FROM DIGITAIS_TERMINAIS WHERE CODPEDESTRE = ?"),
                         {codPedestre}, QStringLiteral("marca de alteração"));
            }
        }
        if (db.commit()) return true;
        // The error is read before the rollback below, which could replace it.
        if (erro) *erro = databaseErrorText(db.lastError());
    } catch (const TemplateQueryError& e) {
        if (erro) *erro = QString::fromStdString(e.what());
    }
    // Reached after a failed commit as well as after a statement that threw.
    db.rollback();
    return false;
}

// Records that cannot be used, and a failed write to DIGITAIS, come back as code 0 with a text for
// the status line. A failed badge lookup or row count throws TemplateQueryError instead, so
// callers must handle both.
DigitalRecebida inserirUsuarioBase(QSqlDatabase db, int codTerminal, const TTemplate& t,
                                   TemplateColumns colunas, const QString& fir) {
    if (t.Cartao.trimmed().isEmpty()) return {0, QStringLiteral("Não cadastrado crachá inválido!")};
    // This also guarantees the UPDATE below at least one assignment; with none its SET clause
    // would be empty and the SQL invalid.
    if (t.Template01.isEmpty() && t.Template02.isEmpty())
        return {0, QStringLiteral("Não cadastrado registro sem digital!")};
    QString erro;
    // No value means that the lookup failed, and 0 that nobody has this badge; the first throws,
    // the second is an ordinary refusal.
    const std::optional<int> codigo = RetornaCodigoPedestreFromCracha(t.Cartao, db, &erro);
    if (!codigo) throw TemplateQueryError(("crachá " + t.Cartao + ": " + erro).toStdString());
    if (*codigo == 0)
        return {0, QStringLiteral("Não cadastrado crachá não cadastrado no sistema!")};

    const bool existe =
        contar(
            db,
            QStringLiteral("SELECT COUNT(*) FROM DIGITAIS WHERE CODPEDESTRE = ? AND CODDEDO = 6"),
            {*codigo}, QStringLiteral("digital do crachá %1").arg(t.Cartao)) > 0;
    const Colunas c = nomes(colunas);
    // Without a FIR to store, an update leaves the column untouched and an insert puts NULL there.
    const bool comFir = colunas == TemplateColumns::Vexa && !fir.isEmpty();
    // Only the templates the record carries are written: a module that holds one finger of
    // the person says nothing of the other, which stays as the database has it (none, for
    // a new row).
    const QVariant nula{QMetaType(QMetaType::QString)};
    const QVariant t1 = t.Template01.isEmpty() ? nula : QVariant(t.Template01);
    const QVariant t2 = t.Template02.isEmpty() ? nula : QVariant(t.Template02);
    QString sql;
    QVariantList valores;
    if (existe) {
        // Assignments and values grow in step, so each question mark meets its own value. With
        // only Template02 in the VEXA columns the text becomes "SET VEXA2 = ?" and the values are
        // Template02, then the person code.
        QStringList atribuicoes;
        if (!t.Template01.isEmpty()) {
            atribuicoes << c.um + QStringLiteral(" = ?");
            valores << t1;
        }
        if (!t.Template02.isEmpty()) {
            atribuicoes << c.dois + QStringLiteral(" = ?");
            valores << t2;
        }
        if (comFir) {
            atribuicoes << QStringLiteral("FIR = ?");
            valores << fir;
        }
        sql = QStringLiteral("UPDATE DIGITAIS SET ") + atribuicoes.join(QStringLiteral(", ")) +
              QStringLiteral(" WHERE CODPEDESTRE = ? AND CODDEDO = 6");
        // Added last because its question mark stands in the WHERE clause, after those of SET.
        valores << *codigo;
    } else {
        sql = QStringLiteral(
                  "INSERT INTO DIGITAIS (CODIGO, CODPEDESTRE, CODDEDO, %1, %2, FIR) "
                  "VALUES (0, ?, 6, ?, ?, ?)")
                  .arg(c.um, c.dois);
        // Four values for four question marks: person, first template, second template, FIR. A
        // missing template goes in as NULL.
        valores = {*codigo, t1, t2, comFir ? QVariant(fir) : nula};
    }
    // A statement that failed is said as such: the line never reports a template stored
    // that is not.
    if (!ExecutaComando(sql, valores, db, &erro))
        return {0, QStringLiteral("Erro ao gravar digital: ") + erro};
    // Runs only once the DIGITAIS write has succeeded, so a failed write does not mark the person
    // as having fingerprints.
    ExecutaComandoTransacao(
        QStringLiteral("UPDATE PEDESTRES SET IMPRESSOES_DIGITAIS = 'S' WHERE CODIGO = ?"),
        {*codigo}, db);
    // The terminal it came from holds it: it need not go back there.
    marcarDigitalEnviada(db, codTerminal, *codigo, t, colunas);
    return {*codigo,
            existe ? QStringLiteral("Digital atualizada!") : QStringLiteral("Digital incluída!")};
}

}  // namespace zelvar
