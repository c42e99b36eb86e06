/*
 * Asks the Firebird stored procedures and the PEDESTRES table whether a badge may pass, and
 * translates between badge numbers and person codes. An online decision pads the badge, runs the
 * procedure in its own transaction, checks that the expected outputs exist, copies them into the
 * answer and commits before handing back the result code. A refusal code can then be offered to
 * the scheduled release, which may turn it into 0. Badges are compared as 16-character text, so
 * each lookup pads its input first.
 */
#include "data/access_rules.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "common/text_helpers.h"
#include "data/db_helpers.h"

namespace zelvar {

namespace {

// A null that still carries the string type, unlike a default QVariant, which has no type at all.
QVariant nullString() {
    return QVariant(QMetaType::fromType<QString>());
}

QString yesNo(bool b) {
    return b ? QStringLiteral("S") : QStringLiteral("N");
}

// Codes that a scheduled release may lift: time, interval, limit and holiday rules.
bool offeredToScheduledRelease(int code) {
    // Codes outside the list, 0 included, answer false, so a result that is already a grant is not
    // sent to the release procedure.
    switch (code) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 9:
        case 10:
        case 11:
        case 15:
        case 20:
        case 23:
        case 24:
        case 25:
        case 27:
        case 28:
            return true;
        default:
            return false;
    }
}

}  // namespace

// "123" gets 13 zeros in front. A text of exactly 16 characters takes the first branch and comes
// back whole, so the repeat count below is always at least 1.
QString PreencheNumCracha(const QString& Numero) {
    if (Numero.size() > 15) return Numero.right(16);
    return QString(16 - Numero.size(), QLatin1Char('0')) + Numero;
}

// A leading space would give an empty name, so callers trim first: "Ana Maria" gives "Ana", " Ana"
// gives "".
QString PrimeiroNome(const QString& Nome) {
    const qsizetype space = Nome.indexOf(QLatin1Char(' '));
    return space < 0 ? Nome : Nome.left(space);
}

// Reads through `valor` instead of a query, so the conversion does not depend on where the outputs
// come from. A null number becomes 0 and a null text becomes empty; only RESULTADO decides the
// return value.
bool lerSaidaLiberaAcesso(const std::function<QVariant(const char*)>& valor,
                          const LiberaAcessoEntrada& in, LiberaAcessoSaida& out, int* resultado) {
    out.codPedestre = valor("CODPEDESTRE").toInt();
    // Trimming comes first because PrimeiroNome cuts at the first space; the cut to 16 comes last,
    // so it counts the characters of the final text.
    out.nomePedestre =
        RemoveAcento(PrimeiroNome(valor("NOMEPEDESTRE").toString().trimmed())).toUpper().left(16);
    out.codEmpresa = valor("EMPPEDESTRE").toInt();
    out.localVisita = valor("LOCAL_VISITA").toInt();
    out.tipoPedestre = valor("TIPO_PEDESTRE").toString().trimmed();
    out.tipoAcesso = valor("TIPO_ACESSO").toString().trimmed();
    out.tabela = valor("TABELA").toInt();
    // Echoed from the request, not answered by the procedure.
    out.canalLeitor = in.canalLeitor;
    out.sentidoDedutivo = valor("OUTSENTIDO").toString().trimmed();
    out.codVeiculo = valor("OUT_CODVEICULO").toInt();
    out.liberadoMestre = valor("LIBERADO_MESTRE").toString().trimmed();
    // Stays false when RESULTADO is null, which keeps a missing answer apart from a real 0, the
    // granting code. Text that is not a number also leaves it false.
    bool ok = false;
    const QVariant resultadoValue = valor("RESULTADO");
    *resultado = resultadoValue.isNull() ? 0 : resultadoValue.toInt(&ok);
    return ok;
}

quint8 LiberaAcessoPedestre(QSqlDatabase db, const LiberaAcessoEntrada& in, LiberaAcessoSaida& out,
                            QString* error, const std::function<bool()>& commitWanted) {
    // Only these texts are reset. On a failure before the outputs are read, the numbers and the
    // name keep whatever the caller put in `out`.
    out.tipoPedestre.clear();
    out.tipoAcesso.clear();
    out.sentidoDedutivo.clear();
    out.liberadoMestre.clear();

    // The procedure may write (the master badge's window), so it runs in a transaction of
    // its own that is committed before the answer is used.
    if (!db.isOpen() || !db.transaction()) {
        if (error)
            *error = db.isOpen() ? databaseErrorText(db.lastError())
                                 : QStringLiteral("banco de dados desconectado");
        return kResultadoFalhaAcesso;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "EXECUTE PROCEDURE SP_LIBERA_ACESSO_PEDESTRE(?, ?, ?, ?, ?, ?, ?, ?)"))) {
        if (error) *error = databaseErrorText(q.lastError());
        db.rollback();
        return kResultadoFalhaAcesso;
    }
    // The placeholders are positional, so the order of these eight calls must match the
    // procedure's parameters.
    q.addBindValue(PreencheNumCracha(in.cracha));
    q.addBindValue(in.sentido.toUpper());
    q.addBindValue(in.horarioPassagem);
    q.addBindValue(int(in.terminal));
    // No typed password goes as NULL, so the procedure can tell it from a password that was
    // entered.
    q.addBindValue(in.senhaDigitada.isEmpty() ? nullString() : QVariant(in.senhaDigitada));
    q.addBindValue(yesNo(in.aguardandoSenha));
    q.addBindValue(yesNo(in.reteu));
    q.addBindValue(in.canalLeitor);
    if (!q.exec() || !q.next()) {
        if (error) *error = databaseErrorText(q.lastError());
        q.finish();
        db.rollback();
        return kResultadoFalhaAcesso;
    }
    // A name absent from the record would read as an invalid value and turn silently into 0 or an
    // empty text. Checking the names before the read makes it a failure with `out` not yet filled.
    const QSqlRecord rec = q.record();
    for (const char* name : kSaidasLiberaAcesso) {
        if (rec.indexOf(QLatin1String(name)) < 0) {
            if (error) *error = QStringLiteral("saída %1 ausente").arg(QLatin1String(name));
            q.finish();
            db.rollback();
            return kResultadoFalhaAcesso;
        }
    }
    int resultado = 0;
    const bool ok = lerSaidaLiberaAcesso(
        [&q](const char* name) { return q.value(QLatin1String(name)); }, in, out, &resultado);
    // The statement is closed before the transaction ends, here and on the failure paths above.
    q.finish();
    // By now `out` is already filled, so after a 99 the caller must go by the return value and not
    // by the fields.
    if (commitWanted && !commitWanted()) {
        if (error) *error = QStringLiteral("decisão abandonada");
        db.rollback();
        return kResultadoFalhaAcesso;
    }
    if (!db.commit()) {
        if (error) *error = databaseErrorText(db.lastError());
        db.rollback();
        return kResultadoFalhaAcesso;
    }
    // Tested after the commit: with a null RESULTADO the procedure's writes stay, yet the caller
    // gets 99.
    if (!ok) {
        if (error) *error = QStringLiteral("RESULTADO nulo");
        return kResultadoFalhaAcesso;
    }
    return quint8(resultado & 0xFF);
}

// With `Resultado` 7, an answer of 0 sets it to 0 and returns true; an answer of 12 is put back to
// 7 and returns false. A failed query, no row or a null answer leaves 7 untouched.
bool LiberacaoAgendamento(int& Resultado, int CodPedestre, QSqlDatabase db) {
    if (!offeredToScheduledRelease(Resultado)) return false;
    const int original = Resultado;
    bool granted = false;
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("EXECUTE PROCEDURE SP_VERIFICA_LIBERACAO(?, ?)"))) {
        q.addBindValue(Resultado);
        q.addBindValue(CodPedestre);
        bool ok = false;
        int answer = 0;
        if (q.exec() && q.next() && !q.value("OUT_RESULTADO").isNull())
            answer = q.value("OUT_RESULTADO").toInt(&ok);
        if (ok) {
            Resultado = answer;
            granted = answer == 0;
        }
    }
    // The procedure may only grant or leave the refusal as it was.
    if (Resultado != 0 && Resultado != original) Resultado = original;
    return granted;
}

bool ChecaDesabilitarCracha(const QString& cracha, QSqlDatabase db) {
    const QString badge = LPad(cracha, 16, QStringLiteral("0"), true);
    QSqlQuery q(db);
    if (!q.prepare(
            QStringLiteral("SELECT CODIGO, DESCRACHA_APOS_LIMITE FROM PEDESTRES WHERE CRACHA = ?")))
        return false;
    q.addBindValue(badge);
    if (!q.exec()) return false;
    // A badge that nobody holds gives no row, which counts as nothing to disable and returns true.
    const bool disable = q.next() && q.value(1).toString().trimmed() == QLatin1String("S");
    q.finish();
    if (!disable) return true;
    return ExecutaComando(QStringLiteral("EXECUTE PROCEDURE SP_DESABILITA_CRACHA(?, ?)"),
                          {QStringLiteral("PORTIX"), badge}, db);
}

std::optional<int> RetornaCodigoPedestreFromCracha(const QString& Cracha, QSqlDatabase db,
                                                   QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.prepare(QStringLiteral("SELECT CODIGO FROM PEDESTRES WHERE CRACHA = ?"))) {
        q.addBindValue(LPad(ApenasNumerosStr(Cracha), 16, QStringLiteral("0"), true));
        // No row gives 0, a valid answer; only a failed prepare or exec reaches the nullopt below.
        if (q.exec()) return q.next() ? q.value(0).toInt() : 0;
    }
    if (error) *error = databaseErrorText(q.lastError());
    return std::nullopt;
}

std::optional<QString> getCrachaPedestre(int Codigo, QSqlDatabase db, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.prepare(QStringLiteral("SELECT CODIGO, CRACHA FROM PEDESTRES WHERE CODIGO = ?"))) {
        q.addBindValue(Codigo);
        if (q.exec()) {
            // An unknown person and a person with a blank badge both end as an empty text here,
            // which the padding turns into sixteen zeros.
            const QString cracha = q.next() ? q.value(1).toString().trimmed() : QString();
            return LPad(cracha, 16, QStringLiteral("0"), true);
        }
    }
    if (error) *error = databaseErrorText(q.lastError());
    return std::nullopt;
}

QString getSqlDigitais(bool membros, bool todos) {
    if (membros && !todos)
        return QStringLiteral(
            "select d.*, p.cracha, p.Ativo from digitais d inner join pedestres p on "
            "(d.codpedestre = p.codigo) where p.ativo = 'S' order by d.codigo");
    return QStringLiteral(
        "SELECT D.*, P.CRACHA, P.ativo FROM DIGITAIS D INNER JOIN PEDESTRES P ON D.codpedestre = "
        "P.CODIGO where coalesce(p.ativo, 'S') = 'S' order by d.codigo");
}

}  // namespace zelvar
