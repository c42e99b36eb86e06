#include "service/server_health.h"

#include <utility>

#include "control/command_server.h"
#include "data/dm_top.h"
#include "machine/driver.h"
#include "machine/ticket_import.h"
#include "model/vexa.h"
#include "protocol/estados.h"

namespace zelvar {

HealthSnapshot readServerHealth(MachineDriver& driver, const TDMTop& dm,
                                const ImportadorBilhetes* importador,
                                const CommandServer* comandos) {
    HealthSnapshot s;
    s.communicating = driver.comunicando();
    const TListaDeVexas& roster = std::as_const(driver).roster();
    s.terminals = roster.count();
    for (int i = 0; i < roster.count(); ++i) {
        const TVexa* v = roster.getVexa(i);
        if (!v) continue;
        // Connected now: past its configuration since its last (re)connection. Every
        // terminal of the roster is set to connect when communication starts; that does
        // not make it online.
        if (s.communicating && v->VexaConectado) ++s.online;
        ++s.terminalsByState[QLatin1String(nomeEstado(v->EstadoAtual))];
    }
    s.historySpool = dm.passagensNoDiario();
    // Attached is not enough: while rows wait in the spool the database is not taking them.
    s.databaseConnected = dm.conectado() && !dm.diarioAguardandoBanco();
    s.journalFailing = dm.journal().failing();
    s.decisionsFailing = dm.decisoesDegradadas();
    s.databaseAttached = dm.conectado();
    s.terminalPortOpen = driver.loopAtivo();
    s.commandPortOpen = !comandos || comandos->ativo();
    s.passagesInFlight = dm.passagensPendentes();
    if (importador) {
        s.pendingTickets = dm.bilhetesNoDiario();
        s.ticketFileFailing = importador->arquivo().failing();
    }
    return s;
}

}  // namespace zelvar
