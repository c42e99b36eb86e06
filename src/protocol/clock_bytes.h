#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <array>

namespace zelvar {

// Data of the set-clock command: day, month, two-digit year, hour, minute, second, each a
// plain binary number (2026 travels as 26).
using DataHoraTerminal = std::array<quint8, 6>;

DataHoraTerminal MontarDataHora(const QDateTime& agora);

}  // namespace zelvar
