#include "machine/visit_schedule.h"

#include <algorithm>

#include "machine/keep_alive.h"
#include "model/vexa.h"

namespace zelvar {

double segundosAte(TDateTime inicio, TDateTime intervalo, TDateTime agoraData) {
    return std::max(0.0, (inicio + intervalo - agoraData) * 86400.0);
}

double faseKeepAlive(int numero) {
    return double((numero % 10 + 10) % 10) * 0.08;
}

double prazoKeepAlive(const TVexa& v, double agora, TDateTime agoraData) {
    double ate = segundosAtePing(v.TempoInicialPingOnLine, agoraData);
    // Terminals that came up together would all fall due together for ever; each takes its
    // own moment inside the second in which its keep-alive is due.
    if (ate > 0) ate += faseKeepAlive(v.Numero);
    return agora + ate;
}

double prazoVigiaComPing(const TVexa& v, double agora, TDateTime agoraData) {
    if (v.ListaDeBilhetesOnLine.count() > 0 || v.unreadableReadRefusal) return agora;
    return prazoKeepAlive(v, agora, agoraData);
}

double nextVisitTick(const TVexa& v, Deadline prazo, bool temPasso, double agora,
                     TDateTime agoraData) {
    if (v.Parar || !temPasso) return kNeverVisit;
    if (!prazo) return agora + kRevisitaPadraoSegundos;
    return prazo(v, agora, agoraData);
}

double nextVisitTick(const TVexa& v, bool temPasso, double agora, TDateTime agoraData) {
    return nextVisitTick(v, StepTable::standard().deadline(v.EstadoAtual), temPasso, agora,
                         agoraData);
}

}  // namespace zelvar
