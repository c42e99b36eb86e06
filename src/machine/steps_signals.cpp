// Beeps, LEDs and relays between a decision and the end of a passage. Each step sends one
// command; most wait for its acknowledgement, the relay steps go straight on.

#include "machine/steps_signals.h"

#include "link/vexa_interface.h"
#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "model/vexa.h"

namespace zelvar {

namespace {

// The product line whose terminals light the green LED before the released message.
constexpr quint8 kLinhaComLedVerde = 18;

qint16 enviarComando(StepContext& ctx, quint8 comando, const QByteArray& dados = {}) {
    return ctx.comunicacao.SendData(ctx.vexa.Numero, comando, dados, 0);
}

// Status and trace texts in diagnostic mode, then the body, guarded: a failure sends the
// terminal to reconnection.
template <typename Body>
void passo(StepContext& ctx, const QString& status, const QString& trace, Body&& body) {
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (!status.isEmpty()) diagnosticoStatus(ctx, status);
        if (!trace.isEmpty()) diagnosticoTrace(ctx, trace + QString::number(ctx.vexa.Numero));
        body();
    });
}

void PASSO_ESTADO_ENVIO_BIP_LONG(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" bip long..."), QStringLiteral("Estado enviar bip longo "), [&] {
        // The inspection beeps and the urn message come back after the beep; everything
        // else beeps before the refused message.
        const Estado atual = v.EstadoProximo;
        const Estado proximo = atual == ESTADO_ENVIAR_BIPS || atual == ESTADO_ENVIA_MSG_URNA
                                   ? atual
                                   : ESTADO_ENVIAR_MSG_ACESSO_NEGADO;
        concluirEnvio(v, enviarComando(ctx, CMD::CMD_ACIONAR_BIP_LONGO), ESTADO_ENVIO_BIP_LONG,
                      proximo);
        v.TempoInicialPingOnLine = Now();
    });
}

// States 8 and 37 run this same step.
void PASSO_ESTADO_ENVIO_BIP_CURTO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" bip curto..."), QStringLiteral("Estado enviar bip curto "), [&] {
        const Estado proximo = v.VersaoVexa.Linha == kLinhaComLedVerde
                                   ? ESTADO_LIGAR_LED_VERDE
                                   : ESTADO_ENVIAR_MSG_ACESSO_LIBERADO;
        concluirEnvio(v, enviarComando(ctx, CMD::CMD_ACIONAR_BIP_CURTO), ESTADO_ENVIO_BIP_CURTO,
                      proximo);
        v.TempoInicialPingOnLine = Now();
    });
}

void PASSO_ESTADO_LIGAR_LED_VERMELHO(StepContext& ctx) {
    passo(ctx, {}, {}, [&] {
        concluirEnvio(ctx.vexa, enviarComando(ctx, CMD::CMD_ACIONAR_LED_VERMELHO),
                      ESTADO_LIGAR_LED_VERMELHO, ESTADO_ENVIO_BIP_LONG);
    });
}

void PASSO_ESTADO_DESLIGAR_LED_VERMELHO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, {}, {}, [&] {
        // The refused message stays lit at least a second.
        if (!campoSegundosAtingido(v.TempoInicialMensagem, Now(), kSegundosLedVermelho)) return;
        concluirEnvio(v, enviarComando(ctx, CMD::CMD_DESLIGAR_LED_VERMELHO),
                      ESTADO_DESLIGAR_LED_VERMELHO, ESTADO_ENVIAR_MSG_PADRAO);
    });
}

void PASSO_ESTADO_LIGAR_LED_VERDE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, {}, {}, [&] {
        const char desligado = 0;
        if (enviarComando(ctx, CMD::CMD_ACIONAR_LED_VERDE, QByteArray(&desligado, 1)) != 0) {
            aguardarResposta(v, ESTADO_LIGAR_LED_VERDE, ESTADO_ENVIAR_MSG_ACESSO_LIBERADO);
            return;
        }
        // This step allows one refusal more than the others: the fifth reconnects.
        if (v.CountTentativasEnvioComando > 3) changeState(v, ESTADO_RECONECTAR);
        SendAndWait::countRefusal(v);
    });
}

// The relay steps do not wait for an acknowledgement: accepted, the terminal goes straight
// to `proximo` (named as EstadoProximo too, so a late acknowledgement changes nothing).
struct Rele {
    Estado proprio;
    quint8 comando;
    bool marcaEspera;     // tempoAguardaComando set on an accepted send
    bool pingAposAceite;  // TempoInicialPingOnLine restarted after an accepted send too
};

bool acionarRele(StepContext& ctx, const Rele& r, Estado proximo) {
    TVexa& v = ctx.vexa;
    const bool aceito = enviarComando(ctx, r.comando) != 0;
    if (aceito) {
        SendAndWait::restartCount(v);
        if (r.marcaEspera) v.tempoAguardaComando = agoraTick();
        changeState(
            v, {.EstadoAtual = proximo, .EstadoProximo = proximo, .EstadoAnterior = r.proprio});
    } else {
        envioRecusado(v);
    }
    if (!aceito || r.pingAposAceite) v.TempoInicialPingOnLine = Now();
    return aceito;
}

void PASSO_ESTADO_ACIONAR_RELE1(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Aciona rele..."), QStringLiteral("Estado acionar rele 1 "), [&] {
        const Rele r{ESTADO_ACIONAR_RELE1, CMD::CMD_ACIONAR_RELE1, true, true};
        if (acionarRele(ctx, r, ESTADO_AGUARDA_TEMPO_MENSAGEM) &&
            v.AcionamentoIndex == Acionamento_Cancela)
            v.MensagemPassCancela = true;
    });
}

void PASSO_ESTADO_ACIONAR_RELE2(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    passo(ctx, QStringLiteral(" Aciona rele..."), QStringLiteral("Estado acionar rele 2 "), [&] {
        // Relay 2 opens the card-collector urn: a turnstile or collector urn then waits for
        // the card.
        const bool urna = v.Catraca || v.AcionamentoIndex == Acionamento_Coletor_Urna;
        const Rele r{ESTADO_ACIONAR_RELE2, CMD::CMD_ACIONAR_RELE2, true, true};
        if (acionarRele(ctx, r, urna ? ESTADO_MONITORA_URNA : ESTADO_AGUARDA_TEMPO_MENSAGEM) &&
            urna)
            v.tempoRecolheCartao = Now();
    });
}

void PASSO_ESTADO_MANTER_RELE1(StepContext& ctx) {
    passo(ctx, QStringLiteral(" Manter rele 1 acionado..."),
          QStringLiteral("Estado manter rele 1 "), [&] {
              acionarRele(ctx, {ESTADO_MANTER_RELE1, CMD::CMD_MANTER_RELE1_ACIONADO, true, false},
                          ESTADO_AGUARDA_TEMPO_MENSAGEM);
          });
}

void PASSO_ESTADO_MANTER_RELE2(StepContext& ctx) {
    passo(ctx, QStringLiteral(" Manter rele 2 acionado..."),
          QStringLiteral("Estado manter rele 2 "), [&] {
              acionarRele(ctx, {ESTADO_MANTER_RELE2, CMD::CMD_MANTER_RELE2_ACIONADO, true, false},
                          ESTADO_AGUARDA_TEMPO_MENSAGEM);
          });
}

void PASSO_ESTADO_DESATIVAR_RELE1(StepContext& ctx) {
    passo(ctx, QStringLiteral(" Desativar rele 1..."), QStringLiteral("Estado desativar rele 1 "),
          [&] {
              acionarRele(ctx, {ESTADO_DESATIVAR_RELE1, CMD::CMD_DESATIVAR_RELE1, false, false},
                          ESTADO_AGUARDA_TEMPO_MENSAGEM);
          });
}

void PASSO_ESTADO_DESATIVAR_RELE2(StepContext& ctx) {
    passo(ctx, QStringLiteral(" Desativar rele 2..."), QStringLiteral("Estado desativar rele 2 "),
          [&] {
              acionarRele(ctx, {ESTADO_DESATIVAR_RELE2, CMD::CMD_DESATIVAR_RELE2, false, false},
                          ESTADO_AGUARDA_TEMPO_MENSAGEM);
          });
}

}  // namespace

namespace {

// When the states of this group need their next visit.

double prazoDesligarLedVermelho(const TVexa& v, double agora, TDateTime agoraData) {
    // The red LED goes out once the seconds field since the refused message is 1; a refused
    // send after that is retried like any other.
    const double ate = segundosAteCampo(v.TempoInicialMensagem, agoraData, kSegundosLedVermelho);
    if (ate > 0) return agora + ate;
    return v.CountTentativasEnvioComando > 0 ? agora + kRevisitaPadraoSegundos : agora;
}

}  // namespace

void registerSignalSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_ENVIO_BIP_LONG, PASSO_ESTADO_ENVIO_BIP_LONG);
    tabela.registrar(ESTADO_ENVIAR_BIP_CURTO, PASSO_ESTADO_ENVIO_BIP_CURTO);
    tabela.registrar(ESTADO_ENVIO_BIP_CURTO, PASSO_ESTADO_ENVIO_BIP_CURTO);
    tabela.registrar(ESTADO_LIGAR_LED_VERMELHO, PASSO_ESTADO_LIGAR_LED_VERMELHO);
    tabela.describe(ESTADO_DESLIGAR_LED_VERMELHO, {.step = PASSO_ESTADO_DESLIGAR_LED_VERMELHO,
                                                   .deadline = prazoDesligarLedVermelho});
    tabela.registrar(ESTADO_LIGAR_LED_VERDE, PASSO_ESTADO_LIGAR_LED_VERDE);
    tabela.registrar(ESTADO_ACIONAR_RELE1, PASSO_ESTADO_ACIONAR_RELE1);
    tabela.registrar(ESTADO_ACIONAR_RELE2, PASSO_ESTADO_ACIONAR_RELE2);
    tabela.registrar(ESTADO_MANTER_RELE1, PASSO_ESTADO_MANTER_RELE1);
    tabela.registrar(ESTADO_MANTER_RELE2, PASSO_ESTADO_MANTER_RELE2);
    tabela.registrar(ESTADO_DESATIVAR_RELE1, PASSO_ESTADO_DESATIVAR_RELE1);
    tabela.registrar(ESTADO_DESATIVAR_RELE2, PASSO_ESTADO_DESATIVAR_RELE2);
}

}  // namespace zelvar
