#include "data/offline_ticket_database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "common/clock.h"
#include "data/db_helpers.h"

namespace zelvar {

namespace {

// Runs a query with its values bound in order; throws when the database refuses it.
QSqlQuery executar(const QSqlDatabase& db, const QString& sql, const QVariantList& valores) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw OfflineImportError(q.lastError().text().toStdString());
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec()) throw OfflineImportError(q.lastError().text().toStdString());
    return q;
}

QString textoSN(const QVariant& v) {
    return v.toString().trimmed();
}

}  // namespace

SqlOfflineTicketDatabase::SqlOfflineTicketDatabase(Conexao conexao, bool dbAcesso,
                                                   std::function<bool()> reabrir)
    : conexao_(std::move(conexao)), dbAcesso_(dbAcesso), reabrir_(std::move(reabrir)) {}

bool SqlOfflineTicketDatabase::disponivel() {
    if (databaseAnswers(conexao_())) return true;
    if (!reabrir_) return false;
    const qint64 agora = clock().tickMs();
    if (ultimaReabertura_ && agora - *ultimaReabertura_ < kIntervaloReabrirMs) return false;
    // Only failed attempts hold the next one back: a connection that dropped again after
    // a good reopening is reopened at once.
    if (reabrir_() && databaseAnswers(conexao_())) {
        ultimaReabertura_.reset();
        return true;
    }
    ultimaReabertura_ = agora;
    return false;
}

std::optional<TerminalColeta> SqlOfflineTicketDatabase::terminal(int numero) {
    QSqlQuery q = executar(conexao_(),
                           QStringLiteral("SELECT SENTIDO_OPERACAO, ACESSO_DEDUTIVO, SOFTWARE, "
                                          "DEDUTIVO_OFF_LINE FROM TERMINAIS WHERE CODTERMINAL = ?"),
                           {numero});
    if (!q.next()) return std::nullopt;
    return TerminalColeta{textoSN(q.value(0)), textoSN(q.value(1)), textoSN(q.value(2)),
                          textoSN(q.value(3)) == QLatin1String("S")};
}

std::optional<PedestreColeta> SqlOfflineTicketDatabase::pedestre(const QString& cracha) {
    const QString sql = dbAcesso_
                            ? QStringLiteral(
                                  "SELECT CODIGO, EMPRESA, LOCAL_A_VISITAR, TIPO FROM PEDESTRES "
                                  "WHERE CRACHA = ?")
                            : QStringLiteral(
                                  "SELECT CODIGO, 0 AS EMPRESA, 0 AS LOCAL_A_VISITAR, 'P' AS TIPO "
                                  "FROM PEDESTRES WHERE CRACHA = ?");
    QSqlQuery q = executar(conexao_(), sql, {cracha});
    if (!q.next()) return std::nullopt;
    return PedestreColeta{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                          q.value(3).toString().trimmed()};
}

int SqlOfflineTicketDatabase::refeicao(int codPedestre, const QTime& horario) {
    QSqlQuery q =
        executar(conexao_(), QStringLiteral("EXECUTE PROCEDURE SP_RETORNA_REFEICAO_PEDESTRE(?, ?)"),
                 {codPedestre, horario});
    return q.next() ? q.value(0).toInt() : 0;
}

std::optional<QString> SqlOfflineTicketDatabase::ultimoSentidoLiberado(int codPedestre) {
    QString sql = QStringLiteral(
        "SELECT FIRST 1 H.SENTIDO FROM HISTORICO H WHERE H.PEDESTRE = ? AND H.ESTADO = 'L' ");
    if (dbAcesso_) sql += QStringLiteral("AND ((H.CODVEICULO IS NULL) OR (H.CODVEICULO = 0)) ");
    sql += QStringLiteral("ORDER BY H.ACESSO DESC");
    QSqlQuery q = executar(conexao_(), sql, {codPedestre});
    if (!q.next()) return std::nullopt;
    return q.value(0).toString();
}

bool SqlOfflineTicketDatabase::passagemRegistrada(int codPedestre, int terminal,
                                                  const QDateTime& dataHora) {
    QSqlQuery q = executar(conexao_(),
                           QStringLiteral("SELECT FIRST 1 H.ACESSO FROM HISTORICO H WHERE "
                                          "H.PEDESTRE = ? AND H.TERMINAL = ? AND H.DATAHORA = ?"),
                           {codPedestre, terminal, dataHora});
    return q.next() && q.value(0).toInt() > 0;
}

}  // namespace zelvar
