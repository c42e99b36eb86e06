#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <optional>

namespace zelvar {

// cdsTerminais: the in-memory table of the terminals in operation that feeds the grid.
// ONLINE and VERSAO live only here; reloading clears them.
class TerminalTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The first six are the grid's columns of record; the state and the last event are
    // shown beside them for the operator.
    enum Column {
        ColCodTerminal,
        ColOnline,
        ColModelo,
        ColDescricao,
        ColLocalizacao,
        ColVersao,
        ColEstado,
        ColUltimoEvento,
        ColCount
    };

    struct Row {
        int codTerminal = 0;
        QString modeloTerminal;
        QString descricao;
        QString localizacao;
        QString marcaTerminal;
        std::optional<bool> online;  // null until first set
        QString versao;
        QString estado;                      // the state machine's state name
        bool emManutencao = false;           // a fingerprint template job runs on the terminal
        QString ultimoEvento;                // the last read decided, as the operator reads it
        std::optional<int> ultimoResultado;  // its result code; null before the first
        // Since the table was loaded (each start of communication): decisions and refusals,
        // connections made and lost, and when the online mark last changed.
        int decisoes = 0;
        int recusas = 0;
        int conexoes = 0;
        int quedas = 0;
        QDateTime mudancaOnline;

        // The last decision refused the person (every code but the two that release).
        bool ultimaRecusada() const;
    };

    explicit TerminalTable(QObject* parent = nullptr);

    // Reloads the rows of TERMINAIS in operation whose model begins with "Orbita",
    // ordered by CODTERMINAL. On failure the table is left empty and false returned.
    bool load(const QSqlDatabase& db, QString* error = nullptr);
    void setRows(QList<Row> rows);

    const QList<Row>& rows() const { return rows_; }
    int indexOf(int codTerminal) const;

    // Sets the online mark; true when it changed (null counts as false). A change counts as
    // a connection made or lost, unless `contar` is false (communication stopping).
    bool setOnline(int codTerminal, bool status, bool contar = true);
    void setVersao(int codTerminal, const QString& versao);
    void setEstado(int codTerminal, const QString& estado, bool emManutencao = false);
    // A read decided: what the terminal showed and the decision's result code.
    void setUltimoEvento(int codTerminal, const QString& evento, int resultado);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    void setTexto(int codTerminal, Column coluna, QString Row::*campo, const QString& texto);

    QList<Row> rows_;
};

}  // namespace zelvar
