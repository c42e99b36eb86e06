#pragma once

#include <QChar>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvar {

// One passage of the history: what GravaHistoricoTop writes through SP_INSERE_HISTORICO,
// and what the journal keeps of it until the database has it. The steps fill it where
// they decide; the data module resolves the refusal text (`msgErro`) when it records it,
// so that a journalled row is written later exactly as it was decided.
struct HistoricoPassagem {
    QString cracha;             // IN_CRACHA
    QChar sentido;              // IN_SENTIDO
    QChar estado;               // IN_ESTADO: "L" released, anything else refused
    QDateTime horarioPassagem;  // IN_DATAHORA
    int numTerminal = 0;        // IN_TERMINAL
    quint8 codErro = 0;         // the result code; its text is IN_MSGERRO
    int codPedestre = 0;        // IN_CODPEDESTRE
    int codEmpresa = 0;         // IN_EMPPEDESTRE
    int localVisita = 0;        // IN_LOCAL_VISITA
    QString tipoPedestre;       // IN_TIPOPEDESTRE
    QString tipoAcesso;         // IN_TIPOACESSO
    int tabela = 0;             // IN_TABELA
    QString origem;             // IN_ORIGEM
    int canalLeitor = 0;        // IN_NUMLEITOR
    int codVeiculo = 0;         // IN_CODVEICULO; none (null) unless greater than 0
    bool importando = false;    // written by the offline import: the monitor is not told
    QString liberadoMestre;     // IN_LIBERADO_MESTRE
    QString msgErro;            // IN_MSGERRO, resolved when the passage is recorded
    // A stored ticket waiting for the database keeps the terminal's deductive offline
    // setting as it was when the ticket arrived, so its direction does not depend on when
    // it is imported. Empty for every other row.
    std::optional<bool> dedutivoOffLine;

    // IN_CODHORARIO: the schedule of a released passage, 0 otherwise.
    int codHorario() const { return estado == QLatin1Char('L') && tabela > 0 ? tabela : 0; }

    // The journal's form of the row; its keys are those of the files already stored.
    QJsonObject toJson() const;
    // Empty when the object is not a complete record.
    static std::optional<HistoricoPassagem> fromJson(const QJsonObject& o);

    bool operator==(const HistoricoPassagem&) const = default;
};

}  // namespace zelvar
