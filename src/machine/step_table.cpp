/*
 * Keeps one callable per state number in a fixed array, where a number past its end and an empty
 * slot both count as having no step.
 */
#include "machine/step_table.h"

namespace zelvar {

void StepTable::registrar(quint8 estado, Step passo) {
    if (estado < ESTADO_COUNT) passos_[estado] = std::move(passo);
}

bool StepTable::temPasso(quint8 estado) const {
    return estado < ESTADO_COUNT && bool(passos_[estado]);
}

bool StepTable::executar(quint8 estado, StepContext& ctx) const {
    if (!temPasso(estado)) return false;
    passos_[estado](ctx);
    return true;
}

}  // namespace zelvar
