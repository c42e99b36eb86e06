/*
 * Tells from two day-count times whether a wait is over and how long it still lasts, with the ping
 * functions applying the seconds-field rule at a limit of 5.
 */
#include "machine/keep_alive.h"

#include <QtGlobal>

namespace zelvar {

namespace {
constexpr double kMsPorDia = 86'400'000.0;
constexpr int kSegundosPing = 5;
}  // namespace

bool campoSegundosAtingido(TDateTime inicio, TDateTime agora, int segundos) {
    // Rounded because a day fraction is inexact: 5 s held as 4999.9999 ms would otherwise be cut
    // to 4 s.
    const qint64 decorridoMs = qRound64((agora - inicio) * kMsPorDia);
    if (decorridoMs < 0) return true;
    return (decorridoMs / 1000) % 60 >= segundos;
}

double segundosAteCampo(TDateTime inicio, TDateTime agora, int segundos) {
    const qint64 decorridoMs = qRound64((agora - inicio) * kMsPorDia);
    if (decorridoMs < 0) return 0;
    const qint64 campoSegundos = (decorridoMs / 1000) % 60;
    if (campoSegundos >= segundos) return 0;
    // The seconds field reaches the limit at the next whole second boundary that gives it.
    const qint64 faltaMs = (segundos - campoSegundos) * 1000 - decorridoMs % 1000;
    // With 62,300 ms elapsed and a limit of 5, the field is 2, so 3 * 1000 - 300 gives 2.7 s,
    // which lands on 65,000 ms.
    return double(faltaMs) / 1000.0;
}

bool pingVencido(TDateTime ultimoPing, TDateTime agora) {
    return campoSegundosAtingido(ultimoPing, agora, kSegundosPing);
}

double segundosAtePing(TDateTime ultimoPing, TDateTime agora) {
    return segundosAteCampo(ultimoPing, agora, kSegundosPing);
}

bool intervaloAtingido(TDateTime inicio, TDateTime agora, TDateTime intervalo) {
    return qRound64((agora - inicio) * kMsPorDia) >= qRound64(intervalo * kMsPorDia);
}

}  // namespace zelvar
