#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvar {

// What the main application asked of a release it ordered (command 7). It belongs to the
// read the order creates and ends with it: whether that read is decided, dropped,
// superseded or lost with its connection, nothing of it reaches another person's decision.
struct ManualRelease {
    // Released whatever the database says.
    bool LiberarSemCritica = false;
    // Replaces the schedule code of the access when above 0.
    int CodRefeicao = 0;
    // The direction forced on the release: "S" exit, anything else entry; empty: none.
    QString SentidoF9F10{};
};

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
    // When the server received this event (steady clock, ns; 0 unknown): for the
    // read-to-release figure only, so equal tickets compare equal whenever they came.
    qint64 recebidoNs = 0;
    // Set only on the read a release of the main application created.
    std::optional<ManualRelease> manualRelease{};

    bool operator==(const TBilhete& o) const {
        return Modo == o.Modo && Tipo == o.Tipo && Dia == o.Dia && Mes == o.Mes && Ano == o.Ano &&
               Hora == o.Hora && Minuto == o.Minuto && Segundo == o.Segundo && Origem == o.Origem &&
               Complemento == o.Complemento && Cartao == o.Cartao;
    }
};

}  // namespace zelvar
