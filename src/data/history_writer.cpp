#include "data/history_writer.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zelvar {

std::optional<int> insertHistory(QSqlDatabase db, const HistoryRecord& r, QString* error) {
    if (!db.isOpen() || !db.transaction()) {
        if (error)
            *error =
                db.isOpen() ? db.lastError().text() : QStringLiteral("banco de dados desconectado");
        return std::nullopt;
    }
    std::optional<int> numero;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.prepare(QStringLiteral("EXECUTE PROCEDURE SP_INSERE_HISTORICO("
                                     "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
            q.addBindValue(r.dataHora);
            q.addBindValue(r.cracha);
            q.addBindValue(r.sentido);
            q.addBindValue(r.codHorario);
            q.addBindValue(r.terminal);
            q.addBindValue(r.estado);
            q.addBindValue(r.msgErro);
            q.addBindValue(r.codPedestre);
            q.addBindValue(r.empPedestre);
            q.addBindValue(r.localVisita);
            q.addBindValue(r.tipoPedestre);
            q.addBindValue(r.tipoAcesso);
            q.addBindValue(r.tabela);
            q.addBindValue(r.origem);
            q.addBindValue(r.numLeitor);
            q.addBindValue(r.codVeiculo ? QVariant(*r.codVeiculo)
                                        : QVariant(QMetaType::fromType<int>()));
            q.addBindValue(r.liberadoMestre);
            if (q.exec() && q.next()) numero = q.value(0).toInt();
        }
        if (!numero && error) *error = q.lastError().text();
    }
    if (numero && db.commit()) return numero;
    if (numero && error) *error = db.lastError().text();
    db.rollback();
    return std::nullopt;
}

}  // namespace zelvar
