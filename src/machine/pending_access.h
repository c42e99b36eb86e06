#pragma once

#include <QChar>
#include <QtGlobal>

#include "data/access_database.h"
#include "protocol/estados.h"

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

// Records the passage that ends the terminal's pending access (GravaHistoricoTop) and
// remembers its mark, so the standard message that shows it over waits until it is
// durable (aguardaPassagemDuravel).
void gravarPassagem(StepContext& ctx, const HistoricoPassagem& passagem);

// True while the terminal's last recorded passage is not durable yet: the step that would
// show it over sends nothing and waits, woken when the data module says passages became
// durable; its keep-alive still goes out (through 10, back to `proprio`). False, and the
// mark forgotten, once it is durable.
bool aguardaPassagemDuravel(StepContext& ctx, Estado proprio);

}  // namespace zelvar
