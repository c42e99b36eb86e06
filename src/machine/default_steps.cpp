#include "machine/step_table.h"

namespace zelvar {

// Every group of steps the server has; a new group adds its registration here.
StepTable defaultStepTable() {
    StepTable tabela;
    registerConnectionSteps(tabela);
    registerFirmwareSteps(tabela);
    return tabela;
}

}  // namespace zelvar
