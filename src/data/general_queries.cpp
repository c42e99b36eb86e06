/*
 * Reads set-up rows over the caller's connection: the general settings and the terminals in
 * operation. Both functions run a forward-only query, return QSqlRecord copies that outlive it,
 * and put the reason for a failure in `error` when the caller passes one.
 */
#include "data/general_queries.h"

#include <QSqlError>
#include <QSqlQuery>

#include "data/db_helpers.h"

namespace zelvar {

QSqlRecord lerConfiguracoesGerais(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The order makes the choice repeatable should the table hold several rows: with CODIGO 3 and
    // 7, the row of 3 is read.
    if (q.exec(QStringLiteral("SELECT FIRST 1 * FROM CONFIGURACOESGERAIS ORDER BY CODIGO"))) {
        if (q.next()) return q.record();
        // Finding no row is not an SQL error, so this case needs a text of its own.
        if (error) *error = QStringLiteral("CONFIGURACOESGERAIS sem registro");
        return {};
    }
    if (error) *error = databaseErrorText(q.lastError());
    return {};
}

QList<QSqlRecord> pesquisarTerminais(const QSqlDatabase& db, QString* error) {
    QList<QSqlRecord> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool ok = q.prepare(QStringLiteral(
        "SELECT CODTERMINAL, SOFTWARE, INTERFACE, PORTA_SERIAL, PORTA_TCPIP, ENDERECOIP, "
        "MODELOTERMINAL, BAUDRATE, HAB_TECLADO, MODELOLEITOR, FUNCAOLEITOR1, FUNCAOLEITOR2, "
        "ACIONAMENTOLEITOR1, ACIONAMENTOLEITOR2, FUNCAODEFAULT, UTILIZA_COFRE_COLETOR, "
        "LIBERAR_INVERTIDO, LIBERACAO_POR_COMANDO, MENSAGEM_ON, MENSAGEM_OFF, TIPO_STANDARD, "
        "DIGITOSCRACHA, TEMPO_CARTAO, SENSOR_COLETA, TIPOTERMINAL, CRACHA_MASTER, "
        "SENTIDO_OPERACAO, TEMPO_ACIONAMENTO, TEMPO_ACIONAMENTO2, ACESSO_DEDUTIVO, "
        "KORVEL_TATU, CONSULTAR_ORVALO, OPERACAO_BIO, IDENT_BIO, QTDE_DIGITAIS_KORVEL, "
        "BARRAS_CRIPTO, DEDUTIVO_OFF_LINE, TIPO_BIOMETRIA, HAB_LISTA_OFF, HAB_WEBSERVER, "
        "SENSOR_PORTA_OFF, DES_BUZZER, BOTAO_EXT_OFF FROM TERMINAIS "
        "WHERE MODELOTERMINAL STARTING WITH ? AND EMOPERACAO = ? ORDER BY CODTERMINAL"));
    if (ok) {
        q.addBindValue(QStringLiteral("Orbita"));
        q.addBindValue(QStringLiteral("S"));
        if (q.exec()) {
            while (q.next()) rows.append(q.record());
            return rows;
        }
    }
    // A failed prepare and a failed exec both end here. An empty list with `error` untouched means
    // the query ran and matched no terminal.
    if (error) *error = databaseErrorText(q.lastError());
    return rows;
}

}  // namespace zelvar
