/*
 * Keeps a terminal's two standard messages centred for the display, and clears its connection
 * flags, template job mark and posted requests when communication stops.
 */
#include "model/vexa.h"

#include "common/text_helpers.h"

namespace zelvar {

TVexa::TVexa() = default;

void TVexa::setMensagemPadraoOn(const QString& texto) {
    mensagemPadraoOn_ = Centraliza16(texto);
}

void TVexa::setMensagemPadraoOff(const QString& texto) {
    mensagemPadraoOff_ = Centraliza16(texto);
}

void TVexa::encerrarSessao() {
    VexaConectado = false;
    VexaOnLine = false;
    job.ManTemplates = false;
    requests.dropAll();
}

}  // namespace zelvar
