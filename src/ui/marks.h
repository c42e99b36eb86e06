#pragma once

#include <QIcon>

namespace zelvar {

// The grid's marks. Each has its own shape as well as its colour: a round tick for online,
// a square cross for offline, a triangle for a refusal, a diamond for a fingerprint job.
enum class Mark { Online, Offline, Refused, Fingerprint };
QIcon markIcon(Mark mark);

// The product's icon (window, tray), shipped with the program.
QIcon productIcon();

}  // namespace zelvar
