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

// The virtual reader's other commands, in place of an image: -2 and a libfprint device
// error code make the capture under way fail with that error (FP_DEVICE_ERROR_PROTO, or
// FP_DEVICE_ERROR_TOO_HOT, say); -5 removes the device as an unplugged USB reader would
// be. Like an image, a command written while the reader rests is taken at its next
// capture.
inline constexpr qint32 kVirtualReaderError = -2;
inline constexpr qint32 kVirtualReaderRemove = -5;
bool sendToVirtualReader(const QString& socketPath, qint32 command, qint32 argument,
                         int timeoutMs = 3000, QString* error = nullptr);

}  // namespace zelvar
