#pragma once

namespace zelvar {

class StepTable;

// The configuration sends every terminal walks through before polling: offline and online
// configuration, offline messages, change-over configuration, standard message, online
// input forms, and the input freeze other steps use while they work (1, 2, 4, 5, 17, 19, 30).
void registerConfigurationSteps(StepTable& tabela);

}  // namespace zelvar
