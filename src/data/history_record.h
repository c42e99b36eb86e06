#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvar {

struct HistoricoPassagem;

// One row for SP_INSERE_HISTORICO, its inputs already resolved (schedule code, refusal
// text, null vehicle), so that a spooled row is written later exactly as it was decided.
struct HistoryRecord {
    QDateTime dataHora;             // IN_DATAHORA
    QString cracha;                 // IN_CRACHA
    QString sentido;                // IN_SENTIDO, one character
    int codHorario = 0;             // IN_CODHORARIO
    int terminal = 0;               // IN_TERMINAL
    QString estado;                 // IN_ESTADO, one character
    QString msgErro;                // IN_MSGERRO
    int codPedestre = 0;            // IN_CODPEDESTRE
    int empPedestre = 0;            // IN_EMPPEDESTRE
    int localVisita = 0;            // IN_LOCAL_VISITA
    QString tipoPedestre;           // IN_TIPOPEDESTRE
    QString tipoAcesso;             // IN_TIPOACESSO
    int tabela = 0;                 // IN_TABELA
    QString origem;                 // IN_ORIGEM
    int numLeitor = 0;              // IN_NUMLEITOR
    std::optional<int> codVeiculo;  // IN_CODVEICULO, null when absent
    QString liberadoMestre;         // IN_LIBERADO_MESTRE

    // Not written: used to tell the main application once the row has its number.
    int codErro = 0;
    bool informarMonitor = true;
    // A stored ticket waiting for the database keeps the terminal's deductive offline
    // setting as it was when the ticket arrived, so its direction does not depend on when
    // it is imported. Empty for every other row.
    std::optional<bool> dedutivoOffLine;

    QJsonObject toJson() const;
    // Empty when the object is not a complete record.
    static std::optional<HistoryRecord> fromJson(const QJsonObject& o);

    bool operator==(const HistoryRecord&) const = default;
};

// The row of a passage as GravaHistoricoTop writes it; `msgErro` is the text of its
// result code, already resolved.
HistoryRecord historyRecordOf(const HistoricoPassagem& p, const QString& msgErro);

}  // namespace zelvar
