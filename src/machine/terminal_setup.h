#pragma once

#include <QByteArray>
#include <memory>

#include "data/general_settings.h"
#include "data/terminal_row.h"
#include "model/lista_de_vexas.h"

namespace zelvar {

class AccessDatabase;
class UserInterface;
class EventLog;
struct AccessEnvironment;

// The variable-digits mask of the configuration: 2A A8 for an encrypted bar-code reader,
// 00 00 for a plain one, nothing for other readers.
QByteArray VerificarDigitosVariaveis(int TipoLeitor, bool Cripto);

// One terminal record from one row of the terminal query and the general settings. The
// offline list of a terminal that keeps one comes from `dm`.
std::unique_ptr<TVexa> MontarVexa(const TerminalRow& linha, const GeneralSettings& configs,
                                  AccessDatabase& dm);

// AdicionarVexa: builds the record and appends it to the roster, unless a terminal with
// the same number is there already (warning "Este Vexa já foi adicionado!", the new one
// dropped). Returns the terminal added, or nullptr.
TVexa* AdicionarVexa(TListaDeVexas& roster, const TerminalRow& linha,
                     const GeneralSettings& configs, AccessDatabase& dm, UserInterface& ui);

// The settings of the inspection draw and of the outside question, read again at each
// start of communication: the site changes them in the database while the server runs.
// One that cannot be read keeps what was read before, and the operator is told.
void RecarregarRegrasDeAcesso(const AccessEnvironment& ambiente, EventLog& log);

}  // namespace zelvar
