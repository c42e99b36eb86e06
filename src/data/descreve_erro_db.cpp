/*
 * Builds the two readers that fetch the installation's own refusal texts. Each holds its own copy
 * of the connection handle and runs its query when called, so a changed text is picked up by the
 * next call.
 */
#include "data/descreve_erro_db.h"

#include <QSqlQuery>
#include <QVariant>

namespace zelvar {

TextosBloqueio textosBloqueioFrom(const QSqlDatabase& db) {
    TextosBloqueio t;
    t.bloqueioLinhas = [db]() -> std::optional<TextosBloqueio::Linhas> {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT CODIGO, BLOQUEIO_LINHA1, BLOQUEIO_LINHA2 FROM CONFIGURACOESGERAIS")) ||
            !q.next())
            return std::nullopt;
        TextosBloqueio::Linhas l{q.value(1).toString(), q.value(2).toString()};
        // One filled line is enough to use the pair; the other may then be empty.
        if (l.linha1.isEmpty() && l.linha2.isEmpty()) return std::nullopt;
        return l;
    };
    t.mensagemNaoGrata = [db]() -> std::optional<QString> {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT CODIGO, MENSAGEM_BLOQ_NAO_GRATA FROM CONFIGURACOESGERAIS")) ||
            !q.next())
            return std::nullopt;
        const QString text = q.value(1).toString();
        if (text.isEmpty()) return std::nullopt;
        return text;
    };
    return t;
}

}  // namespace zelvar
