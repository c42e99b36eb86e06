#pragma once

#include <QList>
#include <QString>

#include "data/general_settings.h"
#include "data/terminal_row.h"

namespace zelvar {

class AccessDatabase;

// What starting communication reads from the database: the general settings and the
// terminals in operation, as typed records built by the data layer.
class TerminalSource {
  public:
    virtual ~TerminalSource() = default;
    // cdsConfigs: the one row of CONFIGURACOESGERAIS.
    virtual bool lerConfigs(GeneralSettings& configs, QString* erro) = 0;
    // cdsPesquisaTerminais: TERMINAIS rows whose model begins with "Orbita" and which are
    // in operation, by CODTERMINAL.
    virtual bool lerTerminais(QList<TerminalRow>& linhas, QString* erro) = 0;
};

// The same read through the data module (cdsConfigs and cdsPesquisaTerminais).
class DataModuleTerminalSource final : public TerminalSource {
  public:
    explicit DataModuleTerminalSource(AccessDatabase& dm) : dm_(dm) {}
    // False when the settings have never been readable.
    bool lerConfigs(GeneralSettings& configs, QString* erro) override;
    bool lerTerminais(QList<TerminalRow>& linhas, QString* erro) override;

  private:
    AccessDatabase& dm_;
};

}  // namespace zelvar
