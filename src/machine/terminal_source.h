#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class QSqlRecord;

namespace zelvar {

class AccessDatabase;

// One database row: column name in capitals -> value (null stays a null QVariant).
using LinhaBanco = QVariantMap;

// What starting communication reads from the database: the general settings and the
// terminals in operation.
class TerminalSource {
  public:
    virtual ~TerminalSource() = default;
    // cdsConfigs: the one row of CONFIGURACOESGERAIS.
    virtual bool lerConfigs(LinhaBanco& configs, QString* erro) = 0;
    // cdsPesquisaTerminais: TERMINAIS rows whose model begins with "Orbita" and which are
    // in operation, by CODTERMINAL.
    virtual bool lerTerminais(QList<LinhaBanco>& linhas, QString* erro) = 0;
};

// The same read through the data module (cdsConfigs and cdsPesquisaTerminais).
class DataModuleTerminalSource final : public TerminalSource {
  public:
    explicit DataModuleTerminalSource(AccessDatabase& dm) : dm_(dm) {}
    // An empty settings record means the database did not answer.
    bool lerConfigs(LinhaBanco& configs, QString* erro) override;
    bool lerTerminais(QList<LinhaBanco>& linhas, QString* erro) override;

  private:
    AccessDatabase& dm_;
};

// A record as a row (column names in capitals).
LinhaBanco linhaDe(const QSqlRecord& registro);

// Values of a row, read the way the settings screens write them.
// "S" is yes; anything else, null included, is no.
bool simNao(const LinhaBanco& linha, const char* coluna);
// An integer; `padrao` when null or not a number.
int inteiro(const LinhaBanco& linha, const char* coluna, int padrao = 0);
// A text, empty for null, trailing blanks (CHAR padding) removed.
QString texto(const LinhaBanco& linha, const char* coluna);

}  // namespace zelvar
