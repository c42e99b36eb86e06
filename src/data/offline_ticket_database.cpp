/*
 * Gives the import of offline tickets its look-ups and its writes, over a connection obtained from
 * a callable. iniciarGrupo opens a transaction, gravarHistorico and marcarColetado write in it,
 * and confirmarGrupo or desfazerGrupo ends it, so history rows and the collected mark are kept or
 * lost together. Within a group, prepared statements and terminal rows are reused; outside one, a
 * single statement is made anew for each query. Failed statements are thrown as
 * OfflineImportError. disponivel can roll back an open group, so it belongs before iniciarGrupo.
 */
#include "data/offline_ticket_database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <memory>
#include <utility>

#include "common/clock.h"
#include "data/db_helpers.h"
#include "data/history_writer.h"

namespace zelvar {

namespace {

// The key on TERMINAL allows one mark per terminal. BILHETE holds hexadecimal text, so its 128
// characters are room for 64 bytes.
const QString kCriarMarcas = QStringLiteral(
    "CREATE TABLE BILHETES_COLETADOS (TERMINAL SMALLINT NOT NULL, BILHETE VARCHAR(128) NOT NULL, "
    "COLETADO_EM TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, "
    "CONSTRAINT PK_BILHETES_COLETADOS PRIMARY KEY (TERMINAL))");

// Does not return: callers go on as if the statement had worked.
void lancar(const QSqlError& erro) {
    throw OfflineImportError(erro.text().toStdString());
}

// Trimmed so that a padded "S " still equals "S"; NULL becomes an empty text.
QString textoSN(const QVariant& v) {
    return v.toString().trimmed();
}

}  // namespace

// `conexao` is called at each use instead of being kept as a connection, so statements made after
// a reopening get the one it returns then. Without `reabrir` a lost connection is only reported.
SqlOfflineTicketDatabase::SqlOfflineTicketDatabase(Conexao conexao, bool dbAcesso,
                                                   std::function<bool()> reabrir)
    : conexao_(std::move(conexao)), dbAcesso_(dbAcesso), reabrir_(std::move(reabrir)) {}

bool SqlOfflineTicketDatabase::disponivel() {
    if (databaseAnswers(conexao_())) return true;
    if (!reabrir_) return false;
    // Statements of the lost connection go before it is reopened.
    avulsa_.reset();
    // Whatever the open group had written is given up, even when the interval below then refuses
    // the attempt.
    desfazerGrupo();
    const qint64 agora = clock().tickMs();
    if (ultimaReabertura_ && agora - *ultimaReabertura_ < kIntervaloReabrirMs) return false;
    // Only failed attempts hold the next one back: a connection that dropped again after
    // a good reopening is reopened at once.
    if (reabrir_() && databaseAnswers(conexao_())) {
        ultimaReabertura_.reset();
        return true;
    }
    // This time was taken before the attempt, so the interval runs from its start and not from its
    // failure.
    ultimaReabertura_ = agora;
    return false;
}

std::optional<TerminalColeta> SqlOfflineTicketDatabase::terminal(int numero) {
    // Within a group a terminal's row is read once: the group is one transaction.
    if (grupo_)
        if (const auto lido = terminaisDoGrupo_.find(numero); lido != terminaisDoGrupo_.end())
            return lido->second;
    const std::optional<TerminalColeta> t = lerTerminal(numero);
    // A terminal that does not exist is remembered too, as an empty value, and is not asked for
    // again in this group.
    if (grupo_) terminaisDoGrupo_[numero] = t;
    return t;
}

std::optional<TerminalColeta> SqlOfflineTicketDatabase::lerTerminal(int numero) {
    QSqlQuery& q =
        executar(QStringLiteral("SELECT SENTIDO_OPERACAO, ACESSO_DEDUTIVO, SOFTWARE, "
                                "DEDUTIVO_OFF_LINE FROM TERMINAIS WHERE CODTERMINAL = ?"),
                 {numero});
    if (!q.next()) return std::nullopt;
    return TerminalColeta{textoSN(q.value(0)), textoSN(q.value(1)), textoSN(q.value(2)),
                          textoSN(q.value(3)) == QLatin1String("S")};
}

std::optional<PedestreColeta> SqlOfflineTicketDatabase::pedestre(const QString& cracha) {
    // Both forms return four columns in the same order, so the code below reads them alike;
    // without `dbAcesso_` the last three are the constants 0, 0 and 'P'.
    const QString sql = dbAcesso_
                            ? QStringLiteral(
                                  "SELECT CODIGO, EMPRESA, LOCAL_A_VISITAR, TIPO FROM PEDESTRES "
                                  "WHERE CRACHA = ?")
                            : QStringLiteral(
                                  "SELECT CODIGO, 0 AS EMPRESA, 0 AS LOCAL_A_VISITAR, 'P' AS TIPO "
                                  "FROM PEDESTRES WHERE CRACHA = ?");
    QSqlQuery& q = executar(sql, {cracha});
    if (!q.next()) return std::nullopt;
    return PedestreColeta{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                          q.value(3).toString().trimmed()};
}

int SqlOfflineTicketDatabase::refeicao(int codPedestre, const QTime& horario) {
    QSqlQuery& q = executar(QStringLiteral("EXECUTE PROCEDURE SP_RETORNA_REFEICAO_PEDESTRE(?, ?)"),
                            {codPedestre, horario});
    // No row and a NULL result both give 0.
    return q.next() ? q.value(0).toInt() : 0;
}

std::optional<QString> SqlOfflineTicketDatabase::ultimoSentidoLiberado(int codPedestre) {
    // The latest row is the one with the highest ACESSO, not the latest date. If access 41 has
    // another ESTADO and 40 has 'L', the answer comes from 40.
    QString sql = QStringLiteral(
        "SELECT FIRST 1 H.SENTIDO FROM HISTORICO H WHERE H.PEDESTRE = ? AND H.ESTADO = 'L' ");
    if (dbAcesso_) sql += QStringLiteral("AND ((H.CODVEICULO IS NULL) OR (H.CODVEICULO = 0)) ");
    sql += QStringLiteral("ORDER BY H.ACESSO DESC");
    QSqlQuery& q = executar(sql, {codPedestre});
    if (!q.next()) return std::nullopt;
    return q.value(0).toString();
}

bool SqlOfflineTicketDatabase::passagemRegistrada(int codPedestre, int terminal,
                                                  const QDateTime& dataHora) {
    // The date and time must match exactly: the same person at the same terminal one second later
    // is another passage.
    QSqlQuery& q = executar(QStringLiteral("SELECT FIRST 1 H.ACESSO FROM HISTORICO H WHERE "
                                           "H.PEDESTRE = ? AND H.TERMINAL = ? AND H.DATAHORA = ?"),
                            {codPedestre, terminal, dataHora});
    return q.next() && q.value(0).toInt() > 0;
}

// Read the result before calling this again: outside a group the next call destroys the statement
// behind the reference, and within one the same SQL text runs again on the same statement.
QSqlQuery& SqlOfflineTicketDatabase::executar(const QString& sql, const QVariantList& valores) {
    std::unique_ptr<QSqlQuery>& q = grupo_ ? preparadas_[sql] : avulsa_;
    if (!q || !grupo_) {
        q = std::make_unique<QSqlQuery>(conexao_());
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            // Copied first, because the reset destroys the statement that holds the error. The
            // null left behind makes a later call prepare the text again.
            const QSqlError erro = q->lastError();
            q.reset();
            lancar(erro);
        }
    }
    // Binding by position replaces the values left from an earlier run of a reused statement.
    for (int i = 0; i < valores.size(); ++i) q->bindValue(i, valores.at(i));
    if (!q->exec()) lancar(q->lastError());
    return *q;
}

void SqlOfflineTicketDatabase::iniciarGrupo() {
    // A group left unfinished is rolled back, not committed.
    desfazerGrupo();
    QSqlDatabase db = conexao_();
    if (!db.isOpen()) throw OfflineImportError("banco de dados desconectado");
    if (!tabelaMarcasVista_) {
        // A database made before the marks existed gets their table, in its own transaction.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                                   "'BILHETES_COLETADOS'")))
            lancar(q.lastError());
        if (!q.next()) {
            QSqlQuery criar(db);
            if (!criar.exec(kCriarMarcas)) lancar(criar.lastError());
        }
        // Set only once the table is known to exist, so a failed check or creation is tried again
        // by the next group.
        tabelaMarcasVista_ = true;
    }
    if (!db.transaction()) lancar(db.lastError());
    // Set last: if the transaction cannot begin, no group counts as open.
    grupo_ = db;
}

void SqlOfflineTicketDatabase::gravarHistorico(const HistoricoPassagem& r) {
    QSqlQuery& q = executar(historyInsertStatement(), historyInsertValues(r));
    // The insert must hand back a positive number in its first column; no row, or zero, counts as
    // a failure even though the statement ran.
    if (!q.next() || q.value(0).toInt() <= 0) lancar(q.lastError());
}

void SqlOfflineTicketDatabase::marcarColetado(int terminal, const QByteArray& bilhete) {
    // MATCHING replaces the terminal's earlier mark. Hexadecimal lets a text column carry any
    // bytes: 1A 30 is stored as "1a30", and ultimoColetado turns it back.
    executar(QStringLiteral("UPDATE OR INSERT INTO BILHETES_COLETADOS (TERMINAL, BILHETE, "
                            "COLETADO_EM) VALUES (?, ?, CURRENT_TIMESTAMP) MATCHING (TERMINAL)"),
             {terminal, QString::fromLatin1(bilhete.toHex())});
}

void SqlOfflineTicketDatabase::confirmarGrupo() {
    if (!grupo_) throw OfflineImportError("nenhum grupo de bilhetes aberto");
    preparadas_.clear();
    terminaisDoGrupo_.clear();
    // Emptied before the commit, so a failed commit leaves no group open and a later desfazerGrupo
    // has nothing to roll back.
    QSqlDatabase db = *std::exchange(grupo_, std::nullopt);
    if (!db.commit()) {
        // Kept before the rollback, which may change the connection's last error.
        const QSqlError erro = db.lastError();
        db.rollback();
        lancar(erro);
    }
}

void SqlOfflineTicketDatabase::desfazerGrupo() {
    preparadas_.clear();
    terminaisDoGrupo_.clear();
    // Without an open group this only clears the caches, so it may be called at any time.
    if (grupo_) std::exchange(grupo_, std::nullopt)->rollback();
}

QByteArray SqlOfflineTicketDatabase::ultimoColetado(int terminal) {
    QSqlQuery& q = executar(
        QStringLiteral("SELECT BILHETE FROM BILHETES_COLETADOS WHERE TERMINAL = ?"), {terminal});
    // Empty when the terminal has no mark yet.
    return q.next() ? QByteArray::fromHex(q.value(0).toString().toLatin1()) : QByteArray();
}

}  // namespace zelvar
