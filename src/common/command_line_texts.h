#pragma once

namespace zelvar {

// Our programs speak Portuguese to the operator: the texts Qt's command-line parser writes
// itself (usage, option headings, the help option, its error lines) are given in
// Portuguese too. Call once, after the QCoreApplication is made.
void installPortugueseCommandLineTexts();

}  // namespace zelvar
