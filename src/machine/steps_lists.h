#pragma once

namespace zelvar {

class StepTable;

// The offline access list of a terminal that keeps one (extended image in two packets on
// an access-line firmware, variable list otherwise), then the schedule list (45, 46, 18).
void registerListSteps(StepTable& tabela);

}  // namespace zelvar
