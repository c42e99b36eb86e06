#include "bio/synthetic_finger.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zelvar {

namespace {

constexpr int kLargura = 256;
constexpr int kAltura = 320;
constexpr double kPeriodo = 9.0;  // ridge to ridge, pixels
// Endings and forks asked for, and the least distance between two of them (pixels): as
// sparse as on a real finger of this size. Packed closer, two people's fingers share so
// many look-alike pairs of minutiae that libfprint's matcher takes one for the other.
constexpr int kMinucias = 25;
constexpr double kDistanciaMin = 35;
// The ridges fade into white over this outer part of the finger (of its half-width). Cut
// off sharply, every ridge would end at the outline, the same oval on everybody's finger,
// and those endings alone make different people's fingers match.
constexpr double kBordaEsmaecida = 0.25;

struct Minucia {
    double x, y, sinal;
};

}  // namespace

FingerImage syntheticFinger(int person, int press) {
    // The person's finger: its own seed, so every run draws the same one.
    std::mt19937 rng(0x5eed0000u + quint32(person) * 7919u);
    std::uniform_real_distribution<double> u(0, 1);
    const double cx = kLargura * (0.4 + 0.2 * u(rng));
    const double cy = kAltura * (0.4 + 0.2 * u(rng));
    const double achatado = 1.1 + 0.4 * u(rng);
    const double fase = u(rng) * M_PI;
    const int tipo = int(u(rng) * 3);  // whorl, loop, arch
    std::vector<Minucia> minucias;
    for (int tentativa = 0; int(minucias.size()) < kMinucias && tentativa < 5000; ++tentativa) {
        const double x = kLargura * (0.12 + 0.76 * u(rng));
        const double y = kAltura * (0.1 + 0.8 * u(rng));
        const bool livre = std::none_of(minucias.begin(), minucias.end(), [&](const Minucia& m) {
            return std::hypot(m.x - x, m.y - y) < kDistanciaMin;
        });
        if (livre) minucias.push_back({x, y, u(rng) < 0.5 ? -1.0 : 1.0});
    }

    // The press: where the finger lands and how noisy the reader is.
    std::mt19937 toque(1000u + quint32(press) * 31u + quint32(person));
    std::normal_distribution<double> ruido(0, 1);
    const double dx = press ? u(toque) * 6 - 3 : 0;
    const double dy = press ? u(toque) * 6 - 3 : 0;

    FingerImage img{kLargura, kAltura, QByteArray(kLargura * kAltura, char(255))};
    for (int y = 0; y < kAltura; ++y)
        for (int x = 0; x < kLargura; ++x) {
            const double X = x - dx, Y = y - dy;
            const double ex = (X - kLargura / 2.0) / (kLargura * 0.46);
            const double ey = (Y - kAltura / 2.0) / (kAltura * 0.47);
            const double r = std::sqrt(ex * ex + ey * ey);
            if (r > 1) continue;  // outside the finger: white
            const double nitidez = std::min(1.0, (1 - r) / kBordaEsmaecida);
            const double a = X - cx, b = Y - cy;
            double base;
            if (tipo == 0)
                base = std::sqrt(a * a + b * b * achatado * achatado);
            else if (tipo == 1)
                base = std::sqrt(a * a * achatado * achatado + b * b) + 0.3 * a;
            else
                base = Y + 18 * std::sin((X + fase * 40) / 45.0) + 0.002 * a * a;
            // Each ending or fork turns the ridge phase once around its point.
            double ph = 2 * M_PI * base / kPeriodo;
            for (const Minucia& m : minucias) ph += m.sinal * std::atan2(Y - m.y, X - m.x);
            const double crista = 128 + 100 * std::cos(ph) + (press ? 8 * ruido(toque) : 0);
            const double v = 255 + nitidez * (crista - 255);
            img.pixels[y * kLargura + x] = char(quint8(std::clamp(v, 0.0, 255.0)));
        }
    return img;
}

QByteArray toPgm(const FingerImage& image) {
    return QByteArray("P5\n") + QByteArray::number(image.width) + ' ' +
           QByteArray::number(image.height) + "\n255\n" + image.pixels;
}

}  // namespace zelvar
