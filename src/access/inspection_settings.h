#pragma once

#include <QSqlRecord>
#include <QStringList>

#include "access/inspection_draw.h"
#include "common/clock.h"

namespace zelvar {

// The inspection settings of the general-settings row, read once into values.
struct InspectionSettings {
    // The feature exists only where the row has the column REVISTA_HAB_SAIDA.
    bool existe = false;
    bool habEntrada = false;  // REVISTA_HAB_ENTRADA
    bool habSaida = false;    // REVISTA_HAB_SAIDA
    bool habBip = false;      // REVISTA_HAB_BIP
    int vezesBip = 0;         // REVISTA_VEZES_BIP
    bool habRele1 = false;    // REVISTA_HAB_RELE1
    bool habRele2 = false;    // REVISTA_HAB_RELE2
    QStringList terminais;    // REVISTA_TERMINAIS, split at ";"
    QString crachaMestre;     // CRACHAMESTRE
    TDateTime intervalo = 0;  // REVISTA_INTERVALO as a fraction of a day

    static InspectionSettings fromRecord(const QSqlRecord& record, QStringList* problems = nullptr);

    // REVISTA_VEZES_BIP long beeps when REVISTA_HAB_BIP says so and the number is above 0,
    // else one; and the relays marked.
    InspectionSignals sinais() const;
    // Whether the draw applies at terminal `numero`.
    bool terminalSorteia(int numero) const;
};

}  // namespace zelvar
