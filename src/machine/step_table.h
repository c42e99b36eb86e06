#pragma once

#include <array>
#include <functional>

#include "machine/step_context.h"
#include "protocol/constantes.h"

namespace zelvar {

// One step: runs once per visit of a terminal in the state it is registered for.
using Step = std::function<void(StepContext&)>;

// The step of each state number. States without a registered step run nothing: the
// terminal stays in them until an event or a command changes its state.
class StepTable {
  public:
    // Sets (or replaces) the step of `estado`; numbers outside 0..ESTADO_COUNT-1 are ignored.
    void registrar(quint8 estado, Step passo);
    bool temPasso(quint8 estado) const;
    // Runs the step of `estado`; false when that state has none.
    bool executar(quint8 estado, StepContext& ctx) const;

  private:
    std::array<Step, ESTADO_COUNT> passos_{};
};

// Registration of the steps, one function per concern.
// Connection lifecycle: 0, 10, 11, 12, 21 and 6.
void registerConnectionSteps(StepTable& tabela);
// Firmware identification and the clock: 22, 23 and 3.
void registerFirmwareSteps(StepTable& tabela);

// A table with every group registered; what the driver uses.
StepTable defaultStepTable();

}  // namespace zelvar
