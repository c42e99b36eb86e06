/*
 * Judges whether a database fits the server by reading its catalog: names() collects the tables
 * and procedures present, the two lists give what must be there, and what is absent goes to
 * `missing`. The path overload opens a connection of its own and hands it to the other one, which
 * does the checks. describe() turns the result into one line, testing `opened` first because the
 * other fields mean nothing without it.
 */
#include "dbadmin/schema_check.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "dbadmin/admin_connection.h"
#include "dbadmin/db_scripts.h"

namespace zelvar {
namespace {

const QStringList kTables = {"CONFIGURACOESGERAIS", "TERMINAIS",     "PEDESTRES",
                             "TERMINAIS_PEDESTRES", "HISTORICO",     "DIGITAIS",
                             "DIGITAIS_TERMINAIS",  "PC_DIGITAIS",   "DEPARTAMENTOS",
                             "TBREVISTA",           "VEICULO",       "MENSAGEM_PEDESTRE",
                             "MENSAGENS",           "MENSALIDADE",   "HORARIOS",
                             "HORARIOS_FAIXAS",     "FERIADOS",      "LIBERACOES_AGENDADAS",
                             "REFEICOES",           "JANELA_MESTRE", "SERVIDOR_ATIVO",
                             "SERVIDOR_RENOVACAO",  "VERSAO_ESQUEMA"};
const QStringList kProcedures = {"SP_LIBERA_ACESSO_PEDESTRE", "SP_VERIFICA_LIBERACAO",
                                 "SP_INSERE_HISTORICO",       "SP_RETORNA_REFEICAO_PEDESTRE",
                                 "SP_DESABILITA_CRACHA",      "SP_PROX_VENCIMENTO"};

// Catalog names come padded with blanks, hence the trim before they are compared. A query that
// fails gives an empty set, so all the names looked for then count as missing.
QSet<QString> names(QSqlDatabase& db, const QString& sql) {
    QSet<QString> found;
    QSqlQuery q(db);
    if (q.exec(sql))
        while (q.next()) found.insert(q.value(0).toString().trimmed().toUpper());
    return found;
}

}  // namespace

SchemaStatus checkSchema(const QString& path) {
    SchemaStatus status;
    AdminConnection conn(path);
    if (!conn.isOpen()) {
        status.error = conn.error();
        return status;
    }
    return checkSchema(conn.database());
}

SchemaStatus checkSchema(QSqlDatabase db) {
    SchemaStatus status;
    if (!db.isOpen()) {
        status.error = QStringLiteral("conexão fechada");
        return status;
    }
    status.opened = true;
    const QSet<QString> tables =
        names(db, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0");
    const QSet<QString> procedures = names(db, "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES");
    for (const QString& t : kTables)
        if (!tables.contains(t)) status.missing << t;
    for (const QString& p : kProcedures)
        if (!procedures.contains(p)) status.missing << p;
    // Without the table the query would fail, so the version stays 0. An empty table gives 0 too:
    // MAX is null there and toInt() turns null into 0.
    if (tables.contains("VERSAO_ESQUEMA")) {
        QSqlQuery q(db);
        if (q.exec("SELECT MAX(VERSAO) FROM VERSAO_ESQUEMA") && q.next())
            status.version = q.value(0).toInt();
    }
    QString error;
    status.staleStatistics = staleIndexStatistics(db, &error);
    return status;
}

QString describe(const SchemaStatus& status) {
    if (!status.opened) return "não foi possível verificar: " + status.error;
    if (status.current()) return QString("atualizado (versão do esquema %1)").arg(status.version);
    QStringList why;
    // Both reasons can hold at once: version 3 without REFEICOES gives "desatualizado: versão do
    // esquema 3, esperada 4; faltam REFEICOES".
    if (status.version != kSchemaVersion)
        why << QString("versão do esquema %1, esperada %2").arg(status.version).arg(kSchemaVersion);
    if (!status.missing.isEmpty()) why << "faltam " + status.missing.join(", ");
    return "desatualizado: " + why.join("; ");
}

}  // namespace zelvar
