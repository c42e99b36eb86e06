#pragma once

namespace zelvar {

class StepTable;

// Reading a terminal's fingerprint store back: the user list packet by packet (68 classic,
// 69 6xx, answer 64, fetch 70, read 71), then each card's template record (75 classic,
// 76 6xx, fetch 77, read 78), stored into the database as it comes.
void registerBioRetrievalSteps(StepTable& tabela);

}  // namespace zelvar
