#include "model/lista_de_vexas.h"

namespace zelvar {

TVexa* TListaDeVexas::Adicionar(std::unique_ptr<TVexa> vexa) {
    if (!vexa) return nullptr;
    vexas_.push_back(std::move(vexa));
    return vexas_.back().get();
}

TVexa* TListaDeVexas::getVexa(int Index) {
    return Index >= 0 && Index < count() ? vexas_[static_cast<size_t>(Index)].get() : nullptr;
}

const TVexa* TListaDeVexas::getVexa(int Index) const {
    return const_cast<TListaDeVexas*>(this)->getVexa(Index);
}

TVexa* TListaDeVexas::getVexaPorID(int IDVexa) {
    for (auto it = vexas_.rbegin(); it != vexas_.rend(); ++it)
        if ((*it)->Numero == IDVexa) return it->get();
    return nullptr;
}

const TVexa* TListaDeVexas::getVexaPorID(int IDVexa) const {
    return const_cast<TListaDeVexas*>(this)->getVexaPorID(IDVexa);
}

bool TListaDeVexas::ExisteVexa(const TVexa& vexa) const {
    return getVexaPorID(vexa.Numero) != nullptr;
}

}  // namespace zelvar
