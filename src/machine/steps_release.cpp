// Carrying a decision out on a turnstile or door: show the released or refused message,
// release the turnstile in the right direction, and watch its events until the person has
// turned it or its release time is over; that is when a released access is recorded.

#include "machine/steps_release.h"
#include "common/log_categories.h"

#include <optional>
#include <utility>

#include "common/event_log.h"
#include "common/service_metrics.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/keep_alive.h"
#include "machine/pending_access.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "model/ticket_decoder.h"
#include "model/vexa.h"
#include "protocol/message_blocks.h"

namespace zelvar {

namespace {

// A rotation that did not happen within the terminal's release time.
constexpr quint8 kErroGiroNaoRealizado = 54;

// Both senses: the direction the access was decided for.
quint8 comandoPorSentido(const QString& sentido, bool optDireita) {
    if (sentido == QLatin1String("A") || sentido == QLatin1String("I"))
        return CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS;
    const bool saida = sentido == QLatin1String("S");
    // Without OptDireita an entry is sense 1 and an exit sense 2; OptDireita swaps them.
    return saida != optDireita ? CMD::CMD_LIBERA_CATRACA_SENTIDO2
                               : CMD::CMD_LIBERA_CATRACA_SENTIDO1;
}

// Runs a step's body with its status text and its trace text; a failure sends the
// terminal to reconnection.
template <typename Body>
void passo(StepContext& ctx, const QString& status, const QString& trace, Body&& body) {
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, status);
        diagnosticoTrace(ctx, trace + QString::number(ctx.vexa.Numero));
        body();
    });
}

// The three senders restart the online ping on an accepted send.
bool enviar(StepContext& ctx, quint8 comando, const QByteArray& dados, Estado proprio,
            Estado proximo) {
    TVexa& v = ctx.vexa;
    if (!concluirEnvio(v, ctx.comunicacao.SendData(v.Numero, comando, dados, 0), proprio, proximo))
        return false;
    v.TempoInicialPingOnLine = Now();
    return true;
}

void PASSO_ESTADO_ENVIAR_MSG_ACESSO_LIBERADO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Enviando Mensagens acesso liberado..."),
          QStringLiteral("Estado enviar mensagem acesso liberado "), [&] {
              // A barrier gate has no turnstile to release: its relay opens it, and its
              // sensors show the passage.
              const bool giro = v.Catraca && v.AcionamentoIndex != Acionamento_Cancela;
              const Estado proximo = giro ? ESTADO_LIBERAR_CATRACA : ESTADO_ACIONAR_RELE1;
              if (enviar(ctx, CMD::CMD_MENSAGEM_PADRAO,
                         MontarMensagemAcessoLiberado(v.MensagemPadrao),
                         ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, proximo))
                  v.TempoInicialMensagem = Now();
          });
}

void PASSO_ESTADO_LIBERAR_CATRACA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Libera Giro da Catraca..."),
          QStringLiteral("Estado liberar catraca "), [&] {
              if (enviar(ctx, comandoLiberacao(v), {}, ESTADO_LIBERAR_CATRACA,
                         ESTADO_MONITORAR_GIRO_CATRACA) &&
                  v.leituraRecebidaNs > 0) {
                  serviceMetrics().recordReadToRelease(
                      (ServiceMetrics::nowNs() - std::exchange(v.leituraRecebidaNs, 0)) / 1000);
              }
              v.TempoInicialPingOnLine = Now();
          });
}

void PASSO_ESTADO_ENVIAR_MSG_ACESSO_NEGADO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(
        ctx, QStringLiteral(" Enviando Mensagens acesso negado..."),
        QStringLiteral("Estado enviar mensagem acesso negado "), [&] {
            // Older firmware has no red LED to switch off: the message just stays for its
            // time.
            const Estado proximo = v.VersaoVexa.VersaoFirmwareSuperior < 4
                                       ? ESTADO_AGUARDA_TEMPO_MENSAGEM
                                       : ESTADO_DESLIGAR_LED_VERMELHO;
            if (enviar(ctx, CMD::CMD_MENSAGEM_PADRAO, MontarMensagemAcessoNegado(v.MensagemPadrao),
                       ESTADO_ENVIAR_MSG_ACESSO_NEGADO, proximo))
                v.TempoInicialMensagem = Now();
        });
}

// No event for five seconds (seconds field of the elapsed time): a keep-alive, after which
// the ping step brings the terminal back to `proprio`.
void pingSeVencido(TVexa& v, Estado proprio) {
    if (!pingVencido(v.TempoInicialPingOnLine, Now())) return;
    changeState(v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE,
                    .EstadoProximo = proprio,
                    .EstadoAnterior = proprio});
}

void voltarMensagemPadrao(TVexa& v) {
    v.MensagemPadrao = v.MensagemPadraoOn();
    changeState(v, {.EstadoAtual = ESTADO_ENVIAR_MSG_PADRAO,
                    .EstadoProximo = ESTADO_ENVIAR_MSG_PADRAO,
                    .EstadoAnterior = ESTADO_MONITORAR_GIRO_CATRACA});
}

// What a ticket says of the released access it ends: how it is recorded. Only the
// rotation, the card into the urn and the terminal's end of release time end it.
struct FimDoGiro {
    QChar sentido;
    QChar estado;
    quint8 codErro;
};

std::optional<FimDoGiro> fimDoGiro(const TVexa& v, const TBilhete& bilhete) {
    switch (bilhete.Origem) {
        case Origem_GIRO_DA_CATRACA_KORVEL:
            return FimDoGiro{sentidoDoGiro(bilhete.Complemento, v.OptDireita).at(0), u'L', 0};
        case Origem_URNA:
            return FimDoGiro{v.OptDireita ? u'S' : u'E', u'L', 0};
        case Origem_FIM_DE_TEMPO_DE_ACIONAMENTO: {
            const QString& sentido = v.DadosAcesso.Sentido;
            const QChar s = sentido == QLatin1String("S") ? u'S' : u'E';
            return FimDoGiro{s, u'B', kErroGiroNaoRealizado};
        }
        default:
            return std::nullopt;
    }
}

// The released access ends as `fim` says: checked (urn card), recorded, cleared.
void encerrarGiro(StepContext& ctx, const FimDoGiro& fim) {
    TVexa& v = ctx.vexa;
    if (v.DadosAcesso.AcessoUrna) checarDesabilitarCracha(ctx);
    gravarPassagem(ctx, historicoDoAcessoPendente(v, fim.sentido, fim.estado, fim.codErro));
    v.DadosAcesso.zeraDadosAcesso();
}

// Anything else that arrives while the turnstile is open (the same badge again, another
// badge, a key, a sensor) is dropped with a line: it must not end the watch, or the
// rotation of the person released would go unrecorded while the turnstile stays open.
void descartarDuranteLiberacao(StepContext& ctx, const TBilhete& bilhete) {
    const int numero = ctx.vexa.Numero;
    if (BilheteDeEvento(bilhete) || bilhete.Cartao.isEmpty())
        ctx.log.warning(
            lcMachine(),
            QStringLiteral("Vexa %1: evento de origem %2 durante a liberação descartado.")
                .arg(numero)
                .arg(bilhete.Origem));
    else
        ctx.log.warning(
            lcMachine(),
            QStringLiteral("Vexa %1: leitura do crachá %2 durante a liberação descartada.")
                .arg(numero)
                .arg(bilhete.Cartao));
}

void monitorarGiro(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    // Reads queued while the released message or the release went out come here first,
    // before the rotation behind them: each is dropped, the watch goes on.
    std::optional<FimDoGiro> fim;
    if (std::exchange(v.unreadableReadRefusal, false))
        // Like any read during a release: no answer that would cover the released message.
        ctx.log.warning(lcMachine(),
                        QStringLiteral("Vexa %1: leitura ilegível descartada, passagem em curso")
                            .arg(v.Numero));
    while (!fim && v.ListaDeBilhetesOnLine.count() > 0) {
        const TBilhete bilhete = *v.ListaDeBilhetesOnLine.getBilhete(0);
        v.ListaDeBilhetesOnLine.Remover(0);
        fim = fimDoGiro(v, bilhete);
        if (!fim) descartarDuranteLiberacao(ctx, bilhete);
    }
    if (!fim) {
        // The server sets no limit on the rotation: the terminal reports the end of its
        // release time. The released message stays on the display meanwhile.
        pingSeVencido(v, ESTADO_MONITORAR_GIRO_CATRACA);
        return;
    }
    encerrarGiro(ctx, *fim);
    SendAndWait::restartCount(v);
    v.tempoAguardaComando = agoraTick();
    v.TempoInicialPingOnLine = Now();
    // The standard message goes out once the passage is durable (step 4 waits for it).
    voltarMensagemPadrao(v);
}

void PASSO_ESTADO_MONITORA_GIRO_CATRACA(StepContext& ctx) {
    try {
        monitorarGiro(ctx);
    } catch (const std::exception& e) {
        registrarFalhaPasso(
            ctx, ESTADO_RECONECTAR,
            QStringLiteral("Erro ao monitorar giro: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        registrarFalhaPasso(ctx, ESTADO_RECONECTAR,
                            QStringLiteral("Erro ao monitorar giro: falha desconhecida"));
    }
}

// Kept alive for a terminal left in the ticket-printer wait (no flow leads there today):
// it pings, drops what arrives, and a sensor-1 event sends it on to relay 1.
void PASSO_ESTADO_AGUARDAR_RETIRADA_TICKET(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (v.ListaDeBilhetesOnLine.count() == 0) {
            pingSeVencido(v, ESTADO_AGUARDAR_RETIRADA_TICKET);
            return;
        }
        if (v.ListaDeBilhetesOnLine.getBilhete(0)->Origem == Origem_EVENTO_SENSOR1)
            changeState(v, {.EstadoAtual = ESTADO_ACIONAR_RELE1,
                            .EstadoProximo = ESTADO_ACIONAR_RELE1,
                            .EstadoAnterior = ESTADO_AGUARDAR_RETIRADA_TICKET});
        v.ListaDeBilhetesOnLine.Remover(0);
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado aguardar retirada ticket %1").arg(v.Numero));
}

}  // namespace

quint8 comandoLiberacao(const TVexa& v) {
    const TSolicitacaoAcesso& d = v.DadosAcesso;
    if (d.SolicitacaoSoftware && !d.SentidoF9F10.isEmpty())
        return comandoPorSentido(
            d.SentidoF9F10 == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("E"),
            v.OptDireita);
    const quint8 funcao = v.Configuracao.Acionamento1;
    switch (funcao) {
        case FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA:
            if (v.Configuracao.AcessoDedutivo) return comandoPorSentido(d.Sentido, v.OptDireita);
            return CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS;
        // The configuration assembly has already swapped these for OptDireita.
        case FncAcionamento_ACIONA_REGISTRO_ENTRADA:
        case FncAcionamento_CATRACA_SAIDA_LIBERADA:
            return CMD::CMD_LIBERA_CATRACA_SENTIDO2;
        case FncAcionamento_ACIONA_REGISTRO_SAIDA:
        case FncAcionamento_CATRACA_ENTRADA_LIBERADA:
            return CMD::CMD_LIBERA_CATRACA_SENTIDO1;
        case FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS:
        case FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS_MARCACAO_REGISTRO:
            // A turnstile set free both ways is released both ways.
            return CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS;
        default:
            // No turnstile function of its own: released only the way the access was
            // decided for, as a deductive turnstile would be.
            return comandoPorSentido(d.Sentido, v.OptDireita);
    }
}

QString sentidoDoGiro(quint8 complemento, bool optDireita) {
    const bool saida = (complemento == 0) != optDireita;
    return saida ? QStringLiteral("S") : QStringLiteral("E");
}

bool aguardaGiro(const TVexa& v) {
    if (v.EstadoAtual == ESTADO_MONITORAR_GIRO_CATRACA) return true;
    // The release sent and its acknowledgement awaited, or a keep-alive of the watch.
    return v.EstadoProximo == ESTADO_MONITORAR_GIRO_CATRACA &&
           (v.EstadoAtual == ESTADO_ESPERA || v.EstadoAtual == ESTADO_ENVIAR_PING_ONLINE);
}

bool gravarGiroRecebido(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    if (!aguardaGiro(v) || v.DadosAcesso.Cracha.isEmpty()) return false;
    TListaDeBilhetes& fila = v.ListaDeBilhetesOnLine;
    for (int i = 0; i < fila.count(); ++i) {
        const std::optional<FimDoGiro> fim = fimDoGiro(v, *fila.getBilhete(i));
        if (!fim) continue;
        // What came before it is dropped, as the watch would have dropped it.
        for (int k = 0; k <= i; ++k) fila.Remover(0);
        encerrarGiro(ctx, *fim);
        return true;
    }
    return false;
}

namespace {

// When the states of this group need their next visit.

// The rotation's watch and the ticket's: a ticket at once, else the keep-alive.
double prazoVigia(const TVexa& v, double agora, TDateTime agoraData) {
    return prazoVigiaComPing(v, agora, agoraData);
}

}  // namespace

void registerReleaseSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, PASSO_ESTADO_ENVIAR_MSG_ACESSO_LIBERADO);
    tabela.registrar(ESTADO_LIBERAR_CATRACA, PASSO_ESTADO_LIBERAR_CATRACA);
    tabela.describe(ESTADO_MONITORAR_GIRO_CATRACA,
                    {.step = PASSO_ESTADO_MONITORA_GIRO_CATRACA, .deadline = prazoVigia});
    tabela.registrar(ESTADO_ENVIAR_MSG_ACESSO_NEGADO, PASSO_ESTADO_ENVIAR_MSG_ACESSO_NEGADO);
    tabela.describe(ESTADO_AGUARDAR_RETIRADA_TICKET,
                    {.step = PASSO_ESTADO_AGUARDAR_RETIRADA_TICKET, .deadline = prazoVigia});
}

}  // namespace zelvar
