/*
 * Reads settings and terminals through the data module; unreadable settings leave the caller's
 * copy untouched and return false, while the terminal read returns true even with no rows.
 */
#include "machine/terminal_source.h"

#include "data/access_database.h"

namespace zelvar {

bool DataModuleTerminalSource::lerConfigs(GeneralSettings& configs, QString* erro) {
    const std::optional<GeneralSettings> lidas = dm_.Configuracoes(true);
    if (lidas) {
        configs = *lidas;
        return true;
    }
    if (erro) *erro = QStringLiteral("configurações gerais ilegíveis");
    return false;
}

bool DataModuleTerminalSource::lerTerminais(QList<TerminalRow>& linhas, QString*) {
    linhas = dm_.PesquisaTerminais();
    return true;
}

}  // namespace zelvar
