#pragma once

#include <QByteArray>

namespace zelvar {

// A grey fingerprint image (one byte a pixel, rows top to bottom), 500 dots an inch.
struct FingerImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

// A made-up finger for tests and demonstrations, the same for the same person every
// time: ridges about 9 pixels apart around a core, broken by some twenty-five ridge
// endings and forks placed at random from the person's number, fading into white at the
// finger's edge. libfprint's matcher must never take one person's finger for another's
// (tests/pc_reader tries a few hundred strangers' touches against enrolled people).
// `press` 0 is the finger laid squarely; every other press is the same finger a few
// pixels aside with some noise, as a second touch on a reader would be.
FingerImage syntheticFinger(int person, int press = 0);

// The image as a binary PGM file (P5), for looking at it.
QByteArray toPgm(const FingerImage& image);

}  // namespace zelvar
