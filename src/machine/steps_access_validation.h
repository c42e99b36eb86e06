#pragma once

namespace zelvar {

struct StepContext;
class StepTable;

// PASSO_ESTADO_VALIDAR_ACESSO: decides the oldest online ticket of the terminal (ask the
// database, apply the site's own rules, choose the display lines, record a final access)
// and selects the state that carries the decision out. It sends nothing itself. The
// ticket leaves the list on every path; a failure drops it and sends the terminal back
// to its standard message.
void PASSO_ESTADO_VALIDAR_ACESSO(StepContext& ctx);

// The access decision: 29.
void registerAccessValidationSteps(StepTable& tabela);

}  // namespace zelvar
