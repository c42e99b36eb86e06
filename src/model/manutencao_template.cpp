/*
 * Keeps the card list sorted by plain string order, which both binary searches rely on; code that
 * writes Cartoes directly must preserve that order.
 */
#include "model/manutencao_template.h"

#include <algorithm>

namespace zelvar {

void TManutencaoTemplate::AdicionarCartao(const QString& cartao) {
    const auto pos = std::lower_bound(Cartoes.begin(), Cartoes.end(), cartao);
    if (pos == Cartoes.end() || *pos != cartao) {
        Cartoes.insert(pos, cartao);
    }
}

bool TManutencaoTemplate::ContemCartao(const QString& cartao) const {
    return std::binary_search(Cartoes.begin(), Cartoes.end(), cartao);
}

}  // namespace zelvar
