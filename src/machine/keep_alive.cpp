#include "machine/keep_alive.h"

#include <QtGlobal>

namespace zelvar {

namespace {
constexpr double kMsPorDia = 86'400'000.0;
constexpr int kSegundosPing = 5;
}  // namespace

bool pingVencido(TDateTime ultimoPing, TDateTime agora) {
    const qint64 decorridoMs = qRound64((agora - ultimoPing) * kMsPorDia);
    if (decorridoMs < 0) return true;
    return (decorridoMs / 1000) % 60 >= kSegundosPing;
}

bool intervaloAtingido(TDateTime inicio, TDateTime agora, TDateTime intervalo) {
    return qRound64((agora - inicio) * kMsPorDia) >= qRound64(intervalo * kMsPorDia);
}

}  // namespace zelvar
