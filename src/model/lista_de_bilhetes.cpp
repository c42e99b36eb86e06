/*
 * Bounds-checked access to the ticket queue. Returned pointers point into the list itself, so use
 * them before adding or removing tickets.
 */
#include "model/lista_de_bilhetes.h"

namespace zelvar {

TBilhete* TListaDeBilhetes::getBilhete(int index) {
    return index >= 0 && index < count() ? &itens_[index] : nullptr;
}

const TBilhete* TListaDeBilhetes::getBilhete(int index) const {
    return index >= 0 && index < count() ? &itens_[index] : nullptr;
}

void TListaDeBilhetes::Remover(int index) {
    if (index >= 0 && index < count()) itens_.removeAt(index);
}

}  // namespace zelvar
