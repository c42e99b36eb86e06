#pragma once

#include <QString>
#include <exception>

#include "machine/step_context.h"
#include "model/bilhete.h"
#include "model/vexa.h"
#include "protocol/constantes.h"

namespace zelvar {

// The conventions every sending step follows, in one place.

// "Now" in tick seconds, the unit of tempoAguardaComando.
double agoraTick();

// A read of reader 1 made by the server itself (a software release, a finger identified on
// the PC), stamped with the injected clock's now, as the terminal would have sent it.
TBilhete leituraOnlineAgora(const QString& cartao, quint8 complemento);

// The command a step sends and waits for. It owns the retry counter (no one else writes
// it), the wait (ESTADO_ESPERA, stamped in tempoAguardaComando, whose deadline is
// kEsperaRespostaSegundos) and the state that follows: the reply moves the terminal to the
// state that reads it; no reply, or a fourth refusal in a row, to ESTADO_RECONECTAR.
class SendAndWait {
  public:
    // Accepted send: the terminal waits in ESTADO_ESPERA for the reply, which moves it to
    // `estadoProximo`; without a reply ESTADO_ESPERA falls back to reconnection.
    static void awaitReply(TVexa& vexa, Estado estadoProprio, Estado estadoProximo);
    // Refused send: retried at the next turn; the fourth refusal in a row goes to
    // ESTADO_RECONECTAR. Some steps also restart the count when they give up
    // (`zerarAoReconectar`).
    static void refused(TVexa& vexa, bool zerarAoReconectar = false);
    // Applies one of the two above to the result of a call of the interface (non-zero is
    // accepted). Returns whether it was accepted.
    static bool conclude(TVexa& vexa, qint16 resultado, Estado estadoProprio, Estado estadoProximo);

    // The steps with rules of their own: a send that needs no reply was accepted, or a
    // state was entered whose sends count afresh (restartCount); one refusal more, the
    // step deciding itself when to give up (countRefusal).
    static void restartCount(TVexa& vexa);
    static void countRefusal(TVexa& vexa);

    // The deadline of ESTADO_ESPERA: kEsperaRespostaSegundos after the send.
    static double replyDeadline(const TVexa& vexa, double agora, TDateTime agoraData);
};

// The step of ESTADO_ESPERA, the wait of every send: no reply by its deadline, and the
// terminal reconnects.
void PASSO_ESTADO_ESPERA(StepContext& ctx);

inline void aguardarResposta(TVexa& vexa, Estado estadoProprio, Estado estadoProximo) {
    SendAndWait::awaitReply(vexa, estadoProprio, estadoProximo);
}
inline void envioRecusado(TVexa& vexa, bool zerarAoReconectar = false) {
    SendAndWait::refused(vexa, zerarAoReconectar);
}
inline bool concluirEnvio(TVexa& vexa, qint16 resultado, Estado estadoProprio,
                          Estado estadoProximo) {
    return SendAndWait::conclude(vexa, resultado, estadoProprio, estadoProximo);
}

// Diagnostic mode only: "Vexa <n><acao>" into status panel 0.
void diagnosticoStatus(StepContext& ctx, const QString& acao);
// A short trace text under zelvar.trace (on with --debug).
void diagnosticoTrace(StepContext& ctx, const QString& texto);

// Runs a step's body; a failure inside it does not leave the step: the terminal goes to
// `fallback` and the failure text goes to the event log.
template <typename Body>
void executarGuardado(StepContext& ctx, Estado fallback, Body&& body);

void registrarFalhaPasso(StepContext& ctx, Estado fallback, const QString& texto);

template <typename Body>
void executarGuardado(StepContext& ctx, Estado fallback, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        registrarFalhaPasso(ctx, fallback, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        registrarFalhaPasso(ctx, fallback, QStringLiteral("falha desconhecida"));
    }
}

}  // namespace zelvar
