#include "machine/step_table.h"

namespace zelvar {

namespace {

const StateDescription kSemDescricao{};

}  // namespace

void StepTable::describe(quint8 estado, StateDescription descricao) {
    if (estado < ESTADO_COUNT) estados_[estado] = std::move(descricao);
}

void StepTable::registrar(quint8 estado, Step passo) {
    if (estado < ESTADO_COUNT) estados_[estado].step = std::move(passo);
}

void StepTable::neverEntered(quint8 estado) {
    if (estado < ESTADO_COUNT) semEntrada_[estado] = true;
}

bool StepTable::temPasso(quint8 estado) const {
    return estado < ESTADO_COUNT && bool(estados_[estado].step);
}

bool StepTable::executar(quint8 estado, StepContext& ctx) const {
    if (!temPasso(estado)) return false;
    estados_[estado].step(ctx);
    return true;
}

Deadline StepTable::deadline(quint8 estado) const {
    if (estado >= ESTADO_COUNT) return nullptr;
    if (estados_[estado].deadline || this == &standard()) return estados_[estado].deadline;
    return standard().estados_[estado].deadline;
}

QList<Estado> StepTable::enteredWithoutStep() const {
    QList<Estado> faltam;
    for (int e = 0; e < ESTADO_COUNT; ++e)
        if (!semEntrada_[size_t(e)] && !estados_[size_t(e)].step) faltam << Estado(e);
    return faltam;
}

const StepTable& StepTable::standard() {
    static const StepTable tabela = defaultStepTable();
    return tabela;
}

const StateDescription& StepTable::description(quint8 estado) const {
    return estado < ESTADO_COUNT ? estados_[estado] : kSemDescricao;
}

}  // namespace zelvar
