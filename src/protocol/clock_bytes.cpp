/*
 * Splits a date and time into six bytes whose brace order is the wire order; fields are taken as
 * they stand, without time-zone conversion.
 */
#include "protocol/clock_bytes.h"

namespace zelvar {

DataHoraTerminal MontarDataHora(const QDateTime& agora) {
    const QDate d = agora.date();
    const QTime t = agora.time();
    return {static_cast<quint8>(d.day()),        static_cast<quint8>(d.month()),
            static_cast<quint8>(d.year() % 100), static_cast<quint8>(t.hour()),
            static_cast<quint8>(t.minute()),     static_cast<quint8>(t.second())};
}

}  // namespace zelvar
