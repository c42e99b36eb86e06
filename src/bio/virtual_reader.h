#pragma once

#include <QString>

#include "bio/synthetic_finger.h"

namespace zelvar {

// libfprint's virtual image reader, for tests and demonstrations: the reader listens on
// the Unix socket named by the environment variable below, and every image written to
// it is a finger laid on the reader.
inline constexpr char kVirtualReaderVariable[] = "FP_VIRTUAL_IMAGE";

// Lays `image` on the virtual reader listening at `socketPath`: connects, writes the width
// and height (32-bit, this machine's order) and the pixels. Waits at most `timeoutMs` for
// the reader to take it; false, with the reason in `error`, when it did not.
bool layOnVirtualReader(const QString& socketPath, const FingerImage& image, int timeoutMs = 3000,
                        QString* error = nullptr);

}  // namespace zelvar
