#include "machine/steps_access_validation.h"

#include <algorithm>
#include <exception>

#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "access/personal_messages.h"
#include "common/event_log.h"
#include "common/flag_software.h"
#include "common/log_categories.h"
#include "common/service_metrics.h"
#include "common/text_helpers.h"
#include "control/main_app_channel.h"
#include "data/access_database.h"
#include "data/decision_gateway.h"
#include "machine/access_environment.h"
#include "machine/pending_access.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "protocol/resultado.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// "&": a finger on the sensor of the second reader; read as an exit key elsewhere.
constexpr quint8 kComplementoDedoLeitor2 = 38;
constexpr int kResultadoUrna = 29;
constexpr int kResultadoRevista = 47;
constexpr int kResultadoOrvalo = 51;
constexpr int kResultadoNaoGrata = 58;
// The least time the follow-up reads get after the database's answer, when it came right
// at the decision's deadline.
constexpr double kFolgaSeguimento = 0.1;

QString texto(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// The direction asked of the database: the terminal's own unless it leaves it open, else
// what the reader or the key tells.
QString sentidoDaRequisicao(const TVexa& v, const TBilhete& b) {
    const QString& operacao = v.DadosAcesso.SentidoOperacao;
    if (operacao != QLatin1String("I") && operacao != QLatin1String("A") && !operacao.isEmpty())
        return operacao;
    const auto letra = [](bool saida) { return saida ? QStringLiteral("S") : QStringLiteral("E"); };
    if (b.Origem == Origem_SENSOR_BIOMETRICO && v.VexaAcesso2) {
        if (b.Complemento == Complemento_SENSOR_PRESENCA_DEDO)
            return letra(v.ValorLeitor1 == ConfigLeitor_SAIDA);
        if (b.Complemento == kComplementoDedoLeitor2)
            return letra(v.ValorLeitor2 == ConfigLeitor_SAIDA);
        return operacao;
    }
    return letra(b.Complemento == Complemento_SAIDA || b.Complemento == kComplementoDedoLeitor2 ||
                 b.Complemento == Complemento_TECLA_SAIDA);
}

bool catracaDoisSentidos(int acionamento) {
    return acionamento == Acionamento_Catraca_Entrada_E_Saida ||
           acionamento == Acionamento_Catraca_Liberada_2_Sentidos ||
           acionamento == Acionamento_Catraca_Sentido_Giro;
}

// The letter a history row keeps. A direction nobody could tell (no configured one, a
// ticket that says none, a database that deduced none) is recorded as undetermined.
QChar letraHistorico(const QString& sentido) {
    const QChar c = sentido.isEmpty() ? QChar() : sentido.at(0).toUpper();
    return c == u'E' || c == u'S' ? c : QChar(u'I');
}

// The early report to the main application, before the person passes: fields separated
// and ended by ";".
QString relatoAntecipado(const TVexa& v, const QString& cracha, int resultado, int codPedestre,
                         int codVeiculo) {
    const QStringList campos{
        QStringLiteral("10"),
        LPad(QString::number(v.Numero), 2, QStringLiteral("0"), true),
        GetFlagSoftware(v.Software.toUpper()),
        cracha,
        QStringLiteral("-"),
        resultado == 0 ? QStringLiteral("L") : QStringLiteral("B"),
        clock().nowDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
        // Never cut: a three-digit code stays readable.
        Formata(QString::number(resultado), 2),
        QString::number(codPedestre),
        QString::number(codVeiculo),
    };
    return campos.join(u';') + u';';
}

// The record of a final access, from the pending record.
void gravarHistorico(StepContext& ctx, bool liberado, int resultado) {
    const TVexa& v = ctx.vexa;
    ctx.dm.GravaHistoricoTop(historicoDoAcessoPendente(v, letraHistorico(v.DadosAcesso.Sentido),
                                                       liberado ? u'L' : u'B',
                                                       quint8(resultado & 0xFF)));
}

void irParaUrna(TVexa& v) {
    // Entering the urn's message starts its waits afresh (its description).
    changeState(v, {.EstadoAtual = ESTADO_ENVIA_MSG_URNA, .EstadoProximo = ESTADO_ENVIA_MSG_URNA});
}

void bloquearEntradasE(TVexa& v, Estado depois) {
    v.EstadoProximoBloqueio = depois;
    changeState(v,
                {.EstadoAtual = ESTADO_BLOQUEAR_ENTRADAS, .EstadoAnterior = ESTADO_VALIDAR_ACESSO});
}

const AccessEnvironment& ambiente(const StepContext& ctx) {
    return ctx.access ? *ctx.access : AccessEnvironment::standard();
}

// Steps 1 and 2: the direction asked and the badge.
DecisaoEmEspera novaDecisao(const TVexa& v, const TBilhete& bilhete) {
    DecisaoEmEspera d;
    d.bilhete = bilhete;
    d.Sentido = sentidoDaRequisicao(v, bilhete);
    d.Cracha = LPad(bilhete.Cartao, 16, QStringLiteral("0"), true);
    return d;
}

DecisionRequest pedidoAoBanco(const StepContext& ctx, const DecisaoEmEspera& d) {
    return {.entrada = {.cracha = d.Cracha,
                        .sentido = d.Sentido,
                        .canalLeitor = d.bilhete.Origem,
                        .reteu = false,
                        .aguardandoSenha = false,
                        .senhaDigitada = {},
                        .terminal = quint8(ctx.vexa.Numero),
                        .horarioPassagem = clock().nowDateTime()},
            .checkScheduledRelease = ambiente(ctx).BASE_ACESSO};
}

// Anything that escapes the data module is the database's failure.
void falhaBanco(StepContext& ctx, DecisaoEmEspera& d, const QString& motivo) {
    ctx.log.error(
        lcMachine(),
        withDetail(QStringLiteral("Erro ao processar acesso crachá: ") + d.Cracha + u'.', motivo));
    d.Resultado = kResultadoFalhaAcesso;
}

// Step 3 and the scheduled release on the loop's own thread, for a data module that
// decides synchronously.
void consultarBanco(StepContext& ctx, DecisaoEmEspera& d, const DecisionRequest& pedido) {
    int& Resultado = d.Resultado;
    // The database decides. Its module answers 99 on a failure of its own.
    try {
        Resultado = ctx.dm.LiberaAcessoPedestre(pedido.entrada, d.saida);
    } catch (const std::exception& e) {
        falhaBanco(ctx, d, texto(e));
    } catch (...) {
        falhaBanco(ctx, d, QStringLiteral("falha desconhecida"));
    }

    if (pedido.checkScheduledRelease) {
        // A schedule can only lift a refusal; a failure, or any other answer, leaves it.
        const int antes = Resultado;
        try {
            ctx.dm.LiberacaoAgendamento(Resultado, d.saida.codPedestre);
        } catch (...) {
        }
        if (Resultado != 0) Resultado = antes;
    }
}

void aplicarDecisao(DecisaoEmEspera& d, const DecisionAnswer& resposta) {
    d.Resultado = resposta.resultado;
    d.saida = resposta.saida;
}

// The outside system can refuse what was granted, never grant. Its answer decides here
// when it is in; otherwise the decision waits for it.
void aplicarResposta(DecisaoEmEspera& d, ExternalQuery::Estado estado) {
    if (estado == ExternalQuery::Estado::Recusado) d.Resultado = kResultadoOrvalo;
}

void concluir(StepContext& ctx, DecisaoEmEspera& d);

// Waits in the validation state for an answer (the database's, then the outside
// system's): the terminal is visited when the answer (or anything of the question)
// arrives, or at `prazo`; every other terminal goes on meanwhile.
void aguardar(StepContext& ctx, DecisaoEmEspera d, double prazo) {
    TVexa& v = ctx.vexa;
    v.tempoAguardaComando = prazo;
    ambiente(ctx).esperas->guardar(v.Numero, std::move(d));
    changeState(v, {.EstadoAnterior = ESTADO_VALIDAR_ACESSO});
}

// An answer wakes the terminal through its scheduler (the driver, which outlives every
// question and only looks the terminal up among its own), so a question that outlived
// its roster wakes nobody.
std::function<void()> acordar(TVexa& v) {
    VisitScheduler* agenda = v.scheduler;
    TVexa* terminal = &v;
    return [agenda, terminal] {
        if (agenda) agenda->requestVisit(*terminal);
    };
}

// The reads the rules after the database make for this decision: the outside system's
// question for a granted person with a vehicle, the draw for a granted person, the
// personal message for whoever may be released.
FollowUpRequest pedidoDeSeguimento(const StepContext& ctx, const DecisaoEmEspera& d) {
    const TVexa& v = ctx.vexa;
    const AccessEnvironment& amb = ambiente(ctx);
    const LiberaAcessoSaida& saida = d.saida;
    const bool semCritica = d.bilhete.manualRelease && d.bilhete.manualRelease->LiberarSemCritica;
    const bool mestre = v.DadosAcesso.LiberadoMestre == QLatin1String("S") ||
                        saida.liberadoMestre == QLatin1String("S");
    const bool concedido = d.Resultado == RESULTADO_LIBERADO;
    FollowUpRequest r;
    r.badge = d.Cracha;
    r.personCode = saida.codPedestre;
    r.vehicleCode = saida.codVeiculo;
    r.direction = saida.sentidoDedutivo;
    r.terminal = v.Numero;
    r.askExternal = amb.BASE_ACESSO && v.ConsultarOrvalo && saida.codVeiculo > 0 &&
                    saida.codPedestre > 0 && concedido;
    r.drawInspection = amb.BASE_ACESSO && !semCritica && !mestre && concedido;
    r.personalMessage = concedido || d.Resultado == RESULTADO_LIBERADO_SEM_SENTIDO || semCritica;
    r.membership = amb.BASE_MENSALIDADES;
    return r;
}

// The outside system's question made by `perguntar`: decided at once (its answer applied)
// or waited for, the decision then waiting in the validation state; then the rest.
template <typename Perguntar>
void consultarFora(StepContext& ctx, DecisaoEmEspera& d, Perguntar perguntar) {
    try {
        d.consulta = perguntar();
        if (d.consulta) {
            const ExternalQuery::Estado estado = d.consulta->resposta(agoraTick());
            if (estado == ExternalQuery::Estado::Aguardando) {
                const double prazo = d.consulta->prazo();
                aguardar(ctx, std::move(d), prazo);
                return;
            }
            aplicarResposta(d, estado);
            d.consulta.reset();
        }
    } catch (...) {
        d.consulta.reset();
    }
    concluir(ctx, d);
}

// The outside system's question as the follow-up's answer makes it, when one is asked.
void perguntarOrvalo(StepContext& ctx, DecisaoEmEspera& d) {
    const auto fazer = d.respostaSeguimento->externalQuery;
    if (!d.pedidoSeguimento.askExternal || !fazer) {
        concluir(ctx, d);
        return;
    }
    consultarFora(ctx, d, [&ctx, &fazer] { return fazer(acordar(ctx.vexa)); });
}

// Step 4.2 and on, once the database has answered. With follow-ups off the loop, their
// reads are asked first, in one request, and the decision waits for them until its
// deadline (a little more when the database answered right at it).
void depoisDoBanco(StepContext& ctx, DecisaoEmEspera& d) {
    TVexa& v = ctx.vexa;
    const AccessEnvironment& amb = ambiente(ctx);
    if (AccessFollowUps* seguimentos = amb.services.followUps) {
        d.pedidoSeguimento = pedidoDeSeguimento(ctx, d);
        if (!d.pedidoSeguimento.any()) {
            concluir(ctx, d);
            return;
        }
        d.seguimento = seguimentos->ask(d.pedidoSeguimento, acordar(v));
        if (!d.seguimento || d.seguimento->answer()) {
            d.respostaSeguimento = d.seguimento ? *d.seguimento->answer()
                                                : seguimentos->withoutDatabase(d.pedidoSeguimento);
            d.seguimento.reset();
            perguntarOrvalo(ctx, d);
            return;
        }
        const double prazo = std::max(d.prazo, agoraTick() + kFolgaSeguimento);
        d.prazo = prazo;
        aguardar(ctx, std::move(d), prazo);
        return;
    }
    if (amb.BASE_ACESSO && v.ConsultarOrvalo && d.saida.codVeiculo > 0 && d.saida.codPedestre > 0 &&
        d.Resultado == 0) {
        const int pessoa = d.saida.codPedestre;
        const int veiculo = d.saida.codVeiculo;
        consultarFora(ctx, d, [&amb, &v, pessoa, veiculo] {
            return amb.externalAuthorization().VerificaAcesso(pessoa, veiculo, acordar(v));
        });
        return;
    }
    concluir(ctx, d);
}

void validar(StepContext& ctx, const TBilhete& bilhete) {
    DecisaoEmEspera d = novaDecisao(ctx.vexa, bilhete);
    d.prazo = agoraTick() + DecisionGateway::kDefaultDeadlineSeconds;
    const DecisionRequest pedido = pedidoAoBanco(ctx, d);
    // Asked off the loop where the data module can: the terminal waits for the answer
    // without holding anyone else.
    std::unique_ptr<PendingDecision> pendente;
    try {
        pendente = ctx.dm.askDecision(pedido, acordar(ctx.vexa));
        if (!pendente) {
            consultarBanco(ctx, d, pedido);
        } else if (const std::optional<DecisionAnswer> resposta = pendente->answer()) {
            aplicarDecisao(d, *resposta);
        } else {
            const double prazo = pendente->deadline();
            d.prazo = prazo;
            d.banco = std::move(pendente);
            aguardar(ctx, std::move(d), prazo);
            return;
        }
    } catch (const std::exception& e) {
        falhaBanco(ctx, d, texto(e));
    } catch (...) {
        falhaBanco(ctx, d, QStringLiteral("falha desconhecida"));
    }
    depoisDoBanco(ctx, d);
}

// Every decision, whichever way it ends: counted for the metrics, and what the terminal
// shows written for the operator (the grid's last event and the event log).
void decisaoTomada(StepContext& ctx, const TBilhete& bilhete, int resultado, const QString& linha1,
                   const QString& linha2) {
    serviceMetrics().countDecision(resultado);
    const QString evento =
        QStringLiteral("%1 - %2 / %3").arg(bilhete.Cartao, linha1.trimmed(), linha2.trimmed());
    ctx.dm.setUltimoEvento(ctx.vexa.Numero,
                           clock().nowDateTime().toString(QStringLiteral("HH:mm:ss ")) + evento,
                           resultado);
    ctx.log.info(lcMachine(),
                 QStringLiteral("Vexa %1: crachá %2").arg(ctx.vexa.Numero).arg(evento));
}

// Steps 5 to 16: the site's own rules after the database and the outside system, the
// texts, the record and the next state.
void concluir(StepContext& ctx, DecisaoEmEspera& d) {
    TVexa& v = ctx.vexa;
    TSolicitacaoAcesso& dados = v.DadosAcesso;
    const AccessEnvironment& amb = ambiente(ctx);
    const TBilhete& bilhete = d.bilhete;
    const LiberaAcessoSaida& saida = d.saida;
    const QString& Cracha = d.Cracha;
    QString Sentido = d.Sentido;
    int Resultado = d.Resultado;
    // A release the main application ordered is on its own read, never on the terminal.
    const ManualRelease pedido = bilhete.manualRelease.value_or(ManualRelease{});
    dados.SentidoF9F10 = pedido.SentidoF9F10;
    dados.SolicitacaoSoftware = !pedido.SentidoF9F10.isEmpty();

    const bool vLiberouMestre =
        dados.LiberadoMestre == QLatin1String("S") || saida.liberadoMestre == QLatin1String("S");
    QString SentidoDedutivo = saida.sentidoDedutivo;

    if (amb.BASE_ACESSO && !pedido.LiberarSemCritica && !vLiberouMestre) {
        if (!d.respostaSeguimento) {
            amb.inspectionDraw().VerificaRevista(Resultado, saida.codPedestre, SentidoDedutivo,
                                                 v.Numero);
        } else if (Resultado == 0 && d.respostaSeguimento->inspection) {
            // Nothing refused the person since the draw: the selection stands.
            Resultado = kResultadoRevista;
            if (d.respostaSeguimento->newSelection)
                amb.services.followUps->recordSelection(saida.codPedestre, SentidoDedutivo);
        }
        if (Resultado == kResultadoRevista) {
            // Stopped for a search: nothing is recorded, the turnstile stays closed.
            v.MensagemPadrao = Centraliza16(QStringLiteral("SELECIONADO PARA")) +
                               Centraliza16(QStringLiteral("    REVISTA     "));
            decisaoTomada(ctx, bilhete, Resultado, QStringLiteral("SELECIONADO PARA"),
                          QStringLiteral("REVISTA"));
            bloquearEntradasE(v, ESTADO_REVISTA);
            dados.NumBip = 0;
            v.IntervaloBip = 0;
            return;
        }
    }

    QString NomePedestre = saida.nomePedestre;
    int tabela = saida.tabela;
    if (pedido.LiberarSemCritica) {
        // Released by the operator: the database was asked, its answer does not count.
        Resultado = 0;
        if (NomePedestre.trimmed().isEmpty()) NomePedestre = QStringLiteral("Portix");
        SentidoDedutivo = Sentido;
        if (pedido.CodRefeicao > 0) tabela = pedido.CodRefeicao;
    }

    QString DesSentido;
    const QString deduzido = SentidoDedutivo.toUpper();
    if (deduzido == QLatin1String("E")) {
        DesSentido = QStringLiteral("ENTRADA ");
        Sentido = QStringLiteral("E");
    } else if (deduzido == QLatin1String("S")) {
        DesSentido = QStringLiteral("SAIDA ");
        Sentido = QStringLiteral("S");
    } else if (deduzido == QLatin1String("I")) {
        DesSentido = QStringLiteral("ACESSO ");
        Sentido = QStringLiteral("I");
    }
    if (dados.SolicitacaoSoftware && !dados.SentidoF9F10.isEmpty()) {
        const bool paraSaida = dados.SentidoF9F10 == QLatin1String("S");
        DesSentido = paraSaida ? QStringLiteral("SAIDA ") : QStringLiteral("ENTRADA ");
        Sentido = paraSaida ? QStringLiteral("S") : QStringLiteral("E");
    }
    if (catracaDoisSentidos(v.AcionamentoIndex) && !v.Configuracao.AcessoDedutivo)
        DesSentido = QStringLiteral("ACESSO ");

    QString tipoPedestre = saida.tipoPedestre;
    if (tipoPedestre.trimmed().isEmpty()) tipoPedestre = QStringLiteral("P");

    QString Linha1;
    QString Linha2;
    bool LiberaAcesso = false;
    ResultadotoString(Resultado, NomePedestre, DesSentido, Cracha, amb.MSGINADIMPLENCIA, Linha1,
                      Linha2, LiberaAcesso);
    if (Resultado == kResultadoNaoGrata) {
        Linha1 = amb.MSGNAOGRATA_L1.left(16);
        Linha2 = amb.MSGNAOGRATA_L2.left(16);
    }
    const QString msg = Centraliza16(Linha1) + Centraliza16(Linha2);
    decisaoTomada(ctx, bilhete, Resultado, Linha1, Linha2);

    dados.Cracha = Cracha;
    dados.CodPedestre = saida.codPedestre;
    dados.CodEmpresa = saida.codEmpresa;
    dados.Local_Visita = saida.localVisita;
    dados.Tipo_Pedestre = tipoPedestre;
    dados.Tabela = tabela;
    dados.Canal_Leitor = bilhete.Origem;
    dados.CodVeiculo = saida.codVeiculo;
    dados.Sentido = Sentido;
    dados.LiberadoMestre = saida.liberadoMestre;

    if (v.ExibeMonitorAntesGiro) {
        // The report informs; its failure never changes the decision.
        try {
            amb.mainApp().ComandoPortix(
                relatoAntecipado(v, Cracha, Resultado, saida.codPedestre, saida.codVeiculo));
        } catch (...) {
        }
    }

    // A collector urn is there to take the card back: whatever way the person was read
    // (badge, keypad, finger, an order of the main application), a release there goes
    // through the urn, so nobody leaves with both the card and a badge still enabled.
    if (LiberaAcesso && v.AcionamentoIndex == Acionamento_Coletor_Urna) {
        irParaUrna(v);
        return;
    }
    if (v.Urna && v.Catraca && Resultado == kResultadoUrna) {
        v.MensagemPadrao = QStringLiteral("DEPOSITE  CARTAO");
        v.SegundosMensagemBloqueio = kOneSecond / 2.0;
        bloquearEntradasE(v, ESTADO_ENVIO_BIP_LONG);
        return;
    }
    if (v.Urna && v.Catraca && LiberaAcesso && bilhete.Origem == Origem_VIA_LEITOR2) {
        irParaUrna(v);
        return;
    }

    // Final now: a refusal, or a release where no rotation will be seen. A released
    // turnstile access is recorded when the rotation is.
    if (!LiberaAcesso || !v.Catraca) {
        gravarHistorico(ctx, LiberaAcesso, Resultado);
        dados.zeraDadosAcesso();
    }
    v.MensagemPadrao = msg;
    const int firmware = v.VersaoVexa.VersaoFirmwareSuperior;
    if (LiberaAcesso) {
        QString pessoal;
        try {
            pessoal = d.respostaSeguimento ? d.respostaSeguimento->message
                                           : amb.personalMessages().getMensagemPersonalizada(
                                                 Cracha, amb.BASE_MENSALIDADES);
        } catch (...) {
            // the standard released lines stay
        }
        if (!pessoal.isEmpty())
            v.MensagemPadrao = Centraliza16(pessoal.mid(0, 16)) + Centraliza16(pessoal.mid(16, 16));
        const bool bipCurto = v.AcionamentoIndex == Acionamento_Coletor || firmware <= 4;
        bloquearEntradasE(v,
                          bipCurto ? ESTADO_ENVIAR_BIP_CURTO : ESTADO_ENVIAR_MSG_ACESSO_LIBERADO);
        return;
    }
    changeState(v,
                {.EstadoAtual = firmware >= 4 ? ESTADO_LIGAR_LED_VERMELHO : ESTADO_ENVIO_BIP_LONG,
                 .EstadoAnterior = ESTADO_VALIDAR_ACESSO});
    if (ctx.debug) diagnosticoTrace(ctx, QStringLiteral("Estado validar acesso %1").arg(v.Numero));
}

// A decision that could not be completed: the ticket is gone already, the person reads
// again; the half-filled record is cleared (a release of the main application ends with
// its ticket); the terminal goes back to its standard message and polling.
void abandonar(StepContext& ctx, const TBilhete& bilhete, const QString& motivo) {
    TVexa& v = ctx.vexa;
    ctx.log.error(lcMachine(),
                  QStringLiteral("Vexa %1: acesso do crachá %2 não processado, bilhete "
                                 "descartado: %3")
                      .arg(v.Numero)
                      .arg(bilhete.Cartao, motivo));
    v.DadosAcesso.zeraDadosAcesso();
    v.MensagemPadrao = v.MensagemPadraoOn();
    SendAndWait::restartCount(v);
    changeState(v,
                {.EstadoAtual = ESTADO_ENVIAR_MSG_PADRAO, .EstadoAnterior = ESTADO_VALIDAR_ACESSO});
}

// Goes on with a decision taken out of its wait; a failure abandons its read.
template <typename Passo>
void seguir(StepContext& ctx, DecisaoEmEspera& d, Passo passo) {
    try {
        passo(ctx, d);
    } catch (const std::exception& e) {
        abandonar(ctx, d.bilhete, texto(e));
    } catch (...) {
        abandonar(ctx, d.bilhete, QStringLiteral("falha desconhecida"));
    }
}

// A decision waiting for the database: goes on once the answer is in; at its deadline it
// is the database's failure (the late answer is dropped); else keeps waiting.
void retomarBanco(StepContext& ctx, DecisaoEmEspera& espera) {
    TVexa& v = ctx.vexa;
    std::optional<DecisionAnswer> resposta = espera.banco->answer();
    if (!resposta && agoraTick() < espera.banco->deadline()) {
        v.tempoAguardaComando = espera.banco->deadline();
        return;
    }
    DecisaoEmEspera d = std::move(espera);
    ambiente(ctx).esperas->descartar(v.Numero);
    if (resposta) {
        aplicarDecisao(d, *resposta);
    } else {
        d.banco->expire();
        d.Resultado = kResultadoFalhaAcesso;
    }
    d.banco.reset();
    seguir(ctx, d, depoisDoBanco);
}

// A decision waiting for its follow-up reads: goes on once they are in; at its deadline
// without them (the late answer is dropped), as the rules go without the database.
void retomarSeguimento(StepContext& ctx, DecisaoEmEspera& espera) {
    TVexa& v = ctx.vexa;
    std::optional<FollowUpAnswer> resposta = espera.seguimento->answer();
    if (!resposta && agoraTick() < espera.prazo) {
        v.tempoAguardaComando = espera.prazo;
        return;
    }
    DecisaoEmEspera d = std::move(espera);
    ambiente(ctx).esperas->descartar(v.Numero);
    d.seguimento.reset();
    d.respostaSeguimento =
        resposta ? std::move(*resposta)
                 : ambiente(ctx).services.followUps->withoutDatabase(d.pedidoSeguimento);
    seguir(ctx, d, perguntarOrvalo);
}

// A decision waiting for the outside answer: goes on once the answer is in or its time
// is up (the site's default then decides), else keeps waiting.
void retomar(StepContext& ctx, DecisaoEmEspera& espera) {
    if (espera.banco) {
        retomarBanco(ctx, espera);
        return;
    }
    if (espera.seguimento) {
        retomarSeguimento(ctx, espera);
        return;
    }
    TVexa& v = ctx.vexa;
    DecisoesEmEspera& esperas = *ambiente(ctx).esperas;
    ExternalQuery::Estado estado = ExternalQuery::Estado::Permitido;
    try {
        estado = espera.consulta->resposta(agoraTick());
        if (estado == ExternalQuery::Estado::Aguardando) {
            v.tempoAguardaComando = espera.consulta->prazo();
            return;
        }
    } catch (...) {
        // a failure of the question leaves the result as it was
    }
    DecisaoEmEspera d = std::move(espera);
    esperas.descartar(v.Numero);
    d.consulta.reset();
    aplicarResposta(d, estado);
    seguir(ctx, d, concluir);
}

}  // namespace

void PASSO_ESTADO_VALIDAR_ACESSO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    DecisoesEmEspera& esperas = *ambiente(ctx).esperas;
    if (DecisaoEmEspera* espera = esperas.de(v.Numero)) {
        if (v.EstadoAnterior == ESTADO_VALIDAR_ACESSO) {
            retomar(ctx, *espera);
            return;
        }
        // The terminal left its wait meanwhile (it was disconnected): that decision is gone
        // with its ticket, like any decision a disconnection interrupts.
        esperas.descartar(v.Numero);
    }
    const TBilhete* primeiro = v.ListaDeBilhetesOnLine.getBilhete(0);
    if (!primeiro) {
        // Nothing to decide (the list was emptied meanwhile): back to polling.
        changeState(v, {.EstadoAtual = ESTADO_POLLING, .EstadoAnterior = ESTADO_VALIDAR_ACESSO});
        return;
    }
    // Taken off the list before anything can fail, so that a ticket is never read twice.
    const TBilhete bilhete = *primeiro;
    v.ListaDeBilhetesOnLine.Remover(0);
    v.leituraRecebidaNs = bilhete.recebidoNs;
    try {
        validar(ctx, bilhete);
    } catch (const std::exception& e) {
        abandonar(ctx, bilhete, texto(e));
    } catch (...) {
        abandonar(ctx, bilhete, QStringLiteral("falha desconhecida"));
    }
}

namespace {

// When the states of this group need their next visit.

double prazoValidarAcesso(const TVexa& v, double agora, TDateTime) {
    // A decision waiting for the database or the outside system's answer: its time limit
    // (the answer itself wakes the terminal). Otherwise the ticket is decided at once.
    if (v.EstadoAnterior == ESTADO_VALIDAR_ACESSO) return v.tempoAguardaComando;
    return agora;
}

}  // namespace

void registerAccessValidationSteps(StepTable& tabela) {
    tabela.describe(ESTADO_VALIDAR_ACESSO,
                    {.step = PASSO_ESTADO_VALIDAR_ACESSO, .deadline = prazoValidarAcesso});
}

}  // namespace zelvar
