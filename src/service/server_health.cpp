#include "service/server_health.h"

#include "data/dm_top.h"
#include "machine/driver.h"
#include "machine/ticket_import.h"
#include "model/vexa.h"
#include "protocol/estados.h"

namespace zelvar {

HealthSnapshot readServerHealth(MachineDriver& driver, const TDMTop& dm,
                                const ImportadorBilhetes* importador) {
    HealthSnapshot s;
    s.communicating = driver.comunicando();
    TListaDeVexas& roster = driver.roster();
    s.terminals = roster.count();
    for (int i = 0; i < roster.count(); ++i) {
        const TVexa* v = roster.getVexa(i);
        if (!v) continue;
        if (v->VexaOnLine) ++s.online;
        ++s.terminalsByState[QLatin1String(nomeEstado(v->EstadoAtual))];
    }
    s.historySpool = dm.spool().lineCount();
    // Attached is not enough: while rows wait in the spool the database is not taking them.
    s.databaseConnected = dm.conectado() && s.historySpool == 0;
    s.decisionsFailing = dm.decisoesDegradadas();
    s.passagesInFlight = dm.passagensPendentes();
    if (importador) {
        s.pendingTickets = importador->pendentes().lineCount();
        s.ticketFileFailing = importador->arquivo().failing();
    }
    return s;
}

}  // namespace zelvar
