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

bool TVexa::getNextTemplate() {
    ++IndexListTemplates;
    if (ListaTemplates.isEmpty()) return false;
    if (Templ.Cartao.isEmpty()) Templ = ListaTemplates.takeFirst();
    return true;
}

void TVexa::encerrarSessao() {
    VexaConectado = false;
    VexaOnLine = false;
    ManTemplates = false;
    requests.dropAll();
}

}  // namespace zelvar
