#pragma once

#include <QByteArray>

namespace zelvar {

class StepTable;
struct GeneralSettings;

// Collection of the tickets a terminal stored while offline: by count on an access-line
// firmware (26, 27, 24), by a 3-second window otherwise (25). The tickets themselves are
// imported by the ticket event as they arrive; these steps acknowledge and count them.
void registerCollectionSteps(StepTable& tabela);

// Seconds the window of a time-driven collection stays open.
inline constexpr double kJanelaColetaNetSegundos = 3.0;
// Seconds a count-driven collection waits for a ticket it was promised before it gives up
// and goes on with the configuration.
inline constexpr double kEsperaBilheteOffSegundos = 20.0;

// Whether the site collects offline tickets (no settings read counts as yes).
bool coletaHabilitada(const GeneralSettings* configs);

// The ticket count a terminal answers: byte 0 is the hundreds, byte 1 the rest below a
// hundred (0,37 gives 37; 1,20 gives 120; 1,5 gives 105). Throws on fewer than 2 bytes.
int quantidadeBilhetesOff(const QByteArray& resposta);

}  // namespace zelvar
