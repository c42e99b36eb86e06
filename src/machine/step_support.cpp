#include "machine/step_support.h"

#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "machine/state_door.h"
#include "machine/timings.h"
#include "protocol/utils.h"
#include "ui/user_interface.h"

namespace zelvar {

double agoraTick() {
    return Retornar_SegundosSys();
}

TBilhete leituraOnlineAgora(const QString& cartao, quint8 complemento) {
    // The clock is read once, so date and time belong to the same moment even at midnight.
    const QDateTime agora = clock().nowDateTime();
    TBilhete b;
    b.Modo = 1;  // an online read
    b.Tipo = 0;
    b.Dia = quint8(agora.date().day());
    b.Mes = quint8(agora.date().month());
    // Only the last two digits fit the byte: 2031 is stored as 31.
    b.Ano = quint8(agora.date().year() % 100);
    b.Hora = quint8(agora.time().hour());
    b.Minuto = quint8(agora.time().minute());
    b.Segundo = quint8(agora.time().second());
    b.Cartao = cartao;
    b.Origem = Origem_VIA_LEITOR1;
    b.Complemento = complemento;
    return b;
}

void SendAndWait::awaitReply(TVexa& vexa, Estado estadoProprio, Estado estadoProximo) {
    vexa.CountTentativasEnvioComando.n_ = 0;
    vexa.tempoAguardaComando = agoraTick();
    changeState(vexa, {.EstadoAtual = ESTADO_ESPERA,
                       .EstadoProximo = estadoProximo,
                       .EstadoAnterior = estadoProprio});
}

void SendAndWait::refused(TVexa& vexa, bool zerarAoReconectar) {
    if (vexa.CountTentativasEnvioComando > 2) {
        if (zerarAoReconectar) vexa.CountTentativasEnvioComando.n_ = 0;
        changeState(vexa, ESTADO_RECONECTAR);
    }
    ++vexa.CountTentativasEnvioComando.n_;
}

bool SendAndWait::conclude(TVexa& vexa, qint16 resultado, Estado estadoProprio,
                           Estado estadoProximo) {
    if (resultado != 0) {
        awaitReply(vexa, estadoProprio, estadoProximo);
        return true;
    }
    refused(vexa);
    return false;
}

void SendAndWait::restartCount(TVexa& vexa) {
    vexa.CountTentativasEnvioComando.n_ = 0;
}

void SendAndWait::countRefusal(TVexa& vexa) {
    ++vexa.CountTentativasEnvioComando.n_;
}

void PASSO_ESTADO_ESPERA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (agoraTick() - v.tempoAguardaComando < kEsperaRespostaSegundos) return;
    changeState(v, {.EstadoAtual = ESTADO_RECONECTAR, .EstadoAnterior = ESTADO_ESPERA});
    v.tempoAguardaComando = agoraTick();
}

double SendAndWait::replyDeadline(const TVexa& v, double, TDateTime) {
    return v.tempoAguardaComando + kEsperaRespostaSegundos;
}

void diagnosticoStatus(StepContext& ctx, const QString& acao) {
    if (ctx.debug)
        ctx.ui.setStatusPanel(0, QStringLiteral("Vexa %1%2").arg(ctx.vexa.Numero).arg(acao));
}

void diagnosticoTrace(StepContext&, const QString& texto) {
    qCDebug(lcTrace).noquote() << texto;
}

void registrarFalhaPasso(StepContext& ctx, Estado fallback, const QString& texto) {
    changeState(ctx.vexa, fallback);
    ctx.log.error(lcMachine(), QStringLiteral("Vexa %1: %2").arg(ctx.vexa.Numero).arg(texto));
}

}  // namespace zelvar
