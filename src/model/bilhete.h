#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvar {

// One ticket received from a terminal: a read, key press, sensor event or stored passage.
class TBilhete {
  public:
    // First byte of the ticket data: 0 for a stored (offline) ticket, else an online event.
    quint8 Modo = 0;
    // Kind of a stored ticket.
    quint8 Tipo = 0;
    quint8 Dia = 0;
    quint8 Mes = 0;
    // Two-digit year.
    quint8 Ano = 0;
    quint8 Hora = 0;
    quint8 Minuto = 0;
    quint8 Segundo = 0;
    // Origin of an online event (Origem_*; 18 marks a fingerprint-template event).
    quint8 Origem = 0;
    // Complement of an online event (Complemento_*).
    quint8 Complemento = 0;
    // Decimal digits for online events, 16 hexadecimal digits for stored tickets.
    QString Cartao;

    bool operator==(const TBilhete&) const = default;
};

}  // namespace zelvar
