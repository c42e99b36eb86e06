#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSqlDatabase>
#include <optional>

namespace zelvar {

// cdsTerminais: the in-memory table of the terminals in operation that feeds the grid.
// ONLINE and VERSAO live only here; reloading clears them.
class TerminalTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ColCodTerminal, ColOnline, ColModelo, ColDescricao, ColLocalizacao, ColVersao };

    struct Row {
        int codTerminal = 0;
        QString modeloTerminal;
        QString descricao;
        QString localizacao;
        QString marcaTerminal;
        std::optional<bool> online;  // null until first set
        QString versao;
    };

    explicit TerminalTable(QObject* parent = nullptr);

    // Reloads the rows of TERMINAIS in operation whose model begins with "Orbita",
    // ordered by CODTERMINAL. On failure the table is left empty and false returned.
    bool load(const QSqlDatabase& db, QString* error = nullptr);
    void setRows(QList<Row> rows);

    const QList<Row>& rows() const { return rows_; }
    int indexOf(int codTerminal) const;

    // Sets the online mark; true when it changed (null counts as false).
    bool setOnline(int codTerminal, bool status);
    void setVersao(int codTerminal, const QString& versao);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    QList<Row> rows_;
};

}  // namespace zelvar
