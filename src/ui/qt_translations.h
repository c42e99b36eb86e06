#pragma once

namespace zelvar {

// Qt's own texts in Portuguese (the buttons of the boxes, the file dialog), from the Qt
// translations installed with the system. Once per process; false when none was found
// (the texts stay in English).
bool installQtTranslations();

}  // namespace zelvar
