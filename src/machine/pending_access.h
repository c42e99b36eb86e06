#pragma once

#include <QChar>
#include <QtGlobal>

#include "data/access_database.h"

namespace zelvar {

class TVexa;
struct StepContext;

// The history record of the terminal's pending access (DadosAcesso), as every step that
// ends an online access writes it: the passage is now, its origin "T", its kind "Acesso".
HistoricoPassagem historicoDoAcessoPendente(const TVexa& v, QChar sentido, QChar estado,
                                            quint8 codErro);

// The card of an urn access may use up a visitor's badge: the database decides. A failure
// is logged and the step goes on.
void checarDesabilitarCracha(StepContext& ctx);

}  // namespace zelvar
