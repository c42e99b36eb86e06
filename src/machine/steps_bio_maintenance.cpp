// Template maintenance jobs on a biometric terminal: sending and deleting templates, one
// record per visit, between the terminal's ordinary polling.

#include "machine/steps_bio_maintenance.h"
#include "common/log_categories.h"

#include "bio/fingerprint_layer.h"
#include "bio/unavailable_template_forms.h"
#include "common/event_log.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/steps_bio_cycle.h"
#include "model/vexa_utils.h"
#include "protocol/template_records.h"
#include "protocol/utils.h"

namespace zelvar {

// Runs a list of template records through the fingerprint module, one request and one reply at a
// time. The driver step looks at EstadoManutencao and leads to the request step, through the
// blocking message when the terminal is online. The request step builds its packet from the
// current record in Templ, and the reply step found through EstadoProximoBio reads the code, then
// advances or retries and returns to the driver. EstadoManutencao equal to
// ESTADO_MANUTENCAO_TEMPLATES is the mark for "no work left", on which the driver hands the
// terminal back.
bool jobDeManutencao(Estado estado) {
    return estado == ESTADO_SOLICITAR_EXCLUSAO_DIGITAL ||
           estado == ESTADO_REQUISICAO_LISTA_DIGITAL || estado == ESTADO_INCLUIR_DIGITAL ||
           estado == ESTADO_REQUISICAO_DIGITAL;
}

Estado setEstadoRequisicao(const TVexa& v) {
    const bool v6xx = v.Versao6x();
    switch (v.job.EstadoManutencao) {
        case ESTADO_SOLICITAR_EXCLUSAO_DIGITAL:
            return v6xx ? ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx : ESTADO_SOLICITAR_EXCLUSAO_DIGITAL;
        case ESTADO_REQUISICAO_LISTA_DIGITAL:
            return v6xx ? ESTADO_REQUISICAO_LISTA_DIGITAL6xx : ESTADO_REQUISICAO_LISTA_DIGITAL;
        case ESTADO_INCLUIR_DIGITAL:
            return ESTADO_INCLUIR_DIGITAL;
        case ESTADO_REQUISICAO_DIGITAL:
            return v6xx ? ESTADO_REQUISICAO_DIGITAL6xx : ESTADO_REQUISICAO_DIGITAL;
        default:
            return ESTADO_MANUTENCAO_TEMPLATES;
    }
}

int templatesTomados(const TVexa& v) {
    return v.job.LengthListTemplates - int(v.job.ListaTemplates.size());
}

QString cartaoStatus(const TVexa& v) {
    return Formata(v.job.Templ.Cartao, 16);
}

namespace {

void avancarTemplate(TVexa& v) {
    changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
    if (v.job.ListaTemplates.isEmpty()) v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
    v.job.Templ.Cartao.clear();
    if (!v.getNextTemplate()) v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
}

}  // namespace

void proximoTemplate(TVexa& v) {
    if (v.job.ManTemplates) avancarTemplate(v);
}

void statusManutencao(StepContext& ctx, const QString& texto) {
    if (ctx.sendStatus) ctx.sendStatus(texto);
}

TemplateFormConverter& conversorDeFormas(StepContext& ctx) {
    // Static because a reference to it is returned; an ordinary local would be gone by the time
    // the caller used it.
    static UnavailableTemplateForms indisponivel;
    if (ctx.leitorPc) return *ctx.leitorPc;
    return indisponivel;
}

quint8 codigoRespostaBio(const TVexa& v) {
    // The 6xx code sits in byte 1 and so needs 2 bytes, the classic one in byte 0 and needs 1. An
    // empty buffer fails here as well, so the reply steps test for it first when they want to go
    // on without a reconnection.
    const int pos = v.Versao6x() ? 1 : 0;
    exigirTamanhoRespostaBio(v.BufferRecebido, pos + 1);
    return quint8(v.BufferRecebido[pos]);
}

void enviarPedidoBio(StepContext& ctx, quint8 comando, const QByteArray& pacote, Estado proprio,
                     Estado tratador) {
    TVexa& v = ctx.vexa;
    // The answer state follows the firmware variant while the handler is the same for both, which
    // is why the handlers read the code through codigoRespostaBio. A refused send leaves
    // EstadoProximoBio unchanged.
    if (ctx.comunicacao.SendData(v.Numero, comando, pacote, 0) != 0) {
        aguardarResposta(
            v, proprio,
            v.Versao6x() ? ESTADO_SOLICITAR_RESPOSTA_BIO6xx : ESTADO_SOLICITAR_RESPOSTA_BIO);
        v.EstadoProximoBio = tratador;
    } else {
        envioRecusado(v);
    }
}

namespace {

// The job is over: an online terminal shows its standard message again; one working in
// offline mode goes on with the identification of its module, as after any connection.
// (It is never left stopped: nothing would ever start it again.)
void devolverTerminal(TVexa& v) {
    if (v.VexaOnLine)
        changeState(v, ESTADO_ENVIAR_MSG_PADRAO);
    else
        changeState(v, {.EstadoAtual = v.Versao6x() ? ESTADO_SOLICITAR_VERSAO_BIO6xx
                                                    : ESTADO_SOLICITAR_VERSAO_BIO,
                        .EstadoProximo = v.Versao6x() ? ESTADO_SOLICITAR_VERSAO_BIO6xx
                                                      : ESTADO_SOLICITAR_VERSAO_BIO});
}

void PASSO_ESTADO_MANUTENCAO_TEMPLATES(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (v.job.EstadoManutencao != ESTADO_MANUTENCAO_TEMPLATES &&
            !jobDeManutencao(v.job.EstadoManutencao)) {
            ctx.log.warning(lcMachine(),
                            QStringLiteral("Vexa %1: manutenção de digitais sem tarefa "
                                           "conhecida (%2); encerrada.")
                                .arg(v.Numero)
                                .arg(int(v.job.EstadoManutencao)));
            v.job.ListaTemplates.clear();
            v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
        }
        if (v.job.EstadoManutencao == ESTADO_MANUTENCAO_TEMPLATES) {
            devolverTerminal(v);
            if (v.job.ListaTemplates.isEmpty()) {
                v.job.ManTemplates = false;
                v.job.IndexListTemplates = 0;
                v.job.LengthListTemplates = 0;
                statusManutencao(
                    ctx,
                    QStringLiteral("Terminal %1 manutenção de digitais concluída.").arg(v.Numero));
            }
        } else {
            bool pedir = true;
            // A card whose record has not come yet (the request was interrupted by a read,
            // the keep-alive or a reconnection) is asked for again; otherwise the next.
            if (v.job.EstadoManutencao == ESTADO_REQUISICAO_DIGITAL &&
                v.job.Templ.Cartao.isEmpty()) {
                if (!v.getNextTemplate()) {
                    v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
                    pedir = false;
                    requestVisit(v);  // the next visit ends the job
                }
            }
            if (pedir)
                changeState(v, v.VexaOnLine ? ESTADO_ENVIAR_MSG_BLOQUEAR_MANUTENCAO_TEMPL
                                            : setEstadoRequisicao(v));
            LimparListaBilhetesOnline(v);
        }
        if (v.VexaOnLine) {
            // People come first: a read that waits is served before the next record.
            if (v.ListaDeBilhetesOnLine.count() > 0) changeState(v, ESTADO_POLLING);
            if (campoSegundosAtingido(v.TempoInicialPingOnLine, Now(), 3)) {
                changeState(
                    v, {.EstadoAtual = ESTADO_ENVIAR_PING_ONLINE, .EstadoProximo = ESTADO_POLLING});
                v.VexaConectado = true;
            }
        }
        changeState(v, {.EstadoAnterior = ESTADO_MANUTENCAO_TEMPLATES});
    });
}

void PASSO_ESTADO_ENVIAR_MSG_BLOQUEADO_MANUTENCAO_TEMPL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        // A refused message returns before the times and the stored request state are changed.
        if (ctx.comunicacao.SendData(v.Numero, CMD::CMD_MENSAGEM_PADRAO,
                                     MensagemBloqueioManutencao(), 0) == 0) {
            envioRecusado(v);
            return;
        }
        // The driver measures its ping interval from this time, so sending the message starts that
        // interval anew.
        v.TempoInicialPingOnLine = Now();
        v.TempoInicialMensagem = Now();
        // The request does not follow the message directly: after the acknowledgement comes
        // ESTADO_BLOQUEAR_ENTRADAS. The request state is therefore worked out now and kept in its
        // own field.
        v.EstadoProximoBloqueio = setEstadoRequisicao(v);
        aguardarResposta(v, ESTADO_ENVIAR_MSG_BLOQUEAR_MANUTENCAO_TEMPL, ESTADO_BLOQUEAR_ENTRADAS);
    });
}

// A template that cannot go into a record (a card or template text that does not encode,
// a light form that cannot be made here) would fail the same way at every attempt: it is
// logged and skipped, and the job goes on.
void pularTemplate(StepContext& ctx, const QString& motivo) {
    TVexa& v = ctx.vexa;
    const QString texto = QStringLiteral("Terminal %1 digital: %2/%3 - Crachá %4 - não enviada: %5")
                              .arg(v.Numero)
                              .arg(templatesTomados(v))
                              .arg(v.job.LengthListTemplates)
                              .arg(cartaoStatus(v), motivo);
    ctx.log.warning(lcMachine(), texto);
    statusManutencao(ctx, texto);
    v.job.ManutencaoTemplate.NumeroPacote = 0;
    v.job.ManutencaoTemplate.Cartoes.clear();
    avancarTemplate(v);
}

void PASSO_ESTADO_INCLUIR_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (v.job.Templ.Cartao.isEmpty()) {  // nothing current: the job has nothing to send
            v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
            changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
            return;
        }
        const DadosTemplate dados{v.job.Templ.Cartao, v.job.Templ.Template01,
                                  v.job.Templ.Template02};
        QByteArray registro;
        quint8 comando = 0;
        try {
            if (v.VersaoVexa.VersaoFirmwareSuperior > 4) {
                registro = MontarTemplateNEmulado(v.TipoBio, v.QTD_TEMPLATES, dados,
                                                  MontarData(clock().nowDateTime()));
                comando = CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO;
            } else {
                registro = v.PlacaLight
                               ? MontarTemplateEmuladoLight(dados, conversorDeFormas(ctx))
                               : MontarTemplateEmulado(dados, MontarData(clock().nowDateTime()));
                comando = CMD::CMD_INCLUIR_DIGITAL;
            }
        } catch (const TemplateError& e) {
            // The light form can only come from the module maker's library.
            pularTemplate(ctx, v.PlacaLight ? QStringLiteral("conversão para a forma light "
                                                             "indisponível neste servidor")
                                            : QString::fromLocal8Bit(e.what()));
            return;
        } catch (const ConversionError& e) {
            pularTemplate(ctx, QString::fromLocal8Bit(e.what()));
            return;
        }
        enviarPedidoBio(ctx, comando, registro, ESTADO_INCLUIR_DIGITAL,
                        ESTADO_TRATAR_RESPOSTA_INCLUSAO_DIGITAL);
    });
}

// The card does not encode: the deletion is skipped like an unsendable template.
template <typename Build>
bool montarOuPular(StepContext& ctx, Build&& build, QByteArray& pacote) {
    // Only ConversionError is handled here; other exceptions pass on to the guard. On false the
    // job has already advanced and the state has changed, so the caller must return without
    // sending.
    try {
        pacote = build();
        return true;
    } catch (const ConversionError& e) {
        pularTemplate(ctx, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void PASSO_ESTADO_SOLICITAR_EXCLUSAO_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const int fw = v.VersaoVexa.VersaoFirmwareSuperior;
        const int largura = fw <= 4 ? (v.PlacaLight ? 8 : 10) : 16;
        QByteArray pacote;
        if (!montarOuPular(
                ctx, [&] { return RequisicaoExclusaoClassica(v.job.Templ.Cartao, largura); },
                pacote))
            return;
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO, pacote,
                        ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL);
    });
}

void PASSO_ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        v.job.Templ.Cartao = RemZeroEsquerda(v.job.Templ.Cartao);
        QByteArray pacote;
        if (!montarOuPular(
                ctx, [&] { return RequisicaoExclusao6xx(v.TipoBio, v.job.Templ.Cartao); }, pacote))
            return;
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO6xx, pacote,
                        ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx,
                        ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL);
    });
}

void PASSO_ESTADO_TRATAR_RESPOSTA_INCLUSAO_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        LimparListaBilhetesOnline(v);
        quint8 codigo = 255;
        if (v.BufferRecebido.isEmpty()) {
            changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
            v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
        } else {
            codigo = codigoRespostaBio(v);
        }
        QString texto = QStringLiteral("Terminal %1 digital: %2/%3 - Crachá %4 - ")
                            .arg(v.Numero)
                            .arg(templatesTomados(v))
                            .arg(v.job.LengthListTemplates)
                            .arg(cartaoStatus(v));
        bool seguir = false;
        switch (codigo) {
            case RET_BIO_SUCESSO:
            case RET_BIO_USUARIO_JA_CADASTRADA:
                texto += codigo == RET_BIO_SUCESSO
                             ? QStringLiteral("template cadastrado com sucesso!")
                             : QStringLiteral("template já cadastrado no equipamento.");
                // Only a template the terminal holds counts as delivered.
                if (!v.job.Templ.Pessoa.isEmpty())
                    ctx.dm.MarcarDigitalEnviada(v.Numero, v.TipoBio, v.job.Templ);
                seguir = true;
                break;
            case RET_BIO_TEMPLATE_INVALIDO:
                texto += QStringLiteral("template inválido! Verifique o template.");
                seguir = true;
                break;
            case RET_BIO_BASE_CHEIA:
                // Nothing more fits: the rest of the job is dropped and the job ends.
                texto += QStringLiteral("base de dados do Vexa cheia!");
                v.job.ListaTemplates.clear();
                v.job.Templ.Cartao.clear();
                if (v.job.ManTemplates) {
                    v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
                    changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
                } else {
                    changeState(v, {.EstadoAtual = ESTADO_AGUARDA_TEMPO_MENSAGEM,
                                    .EstadoProximo = ESTADO_AGUARDA_TEMPO_MENSAGEM});
                }
                break;
            default:
                // The same template goes out again on the next round.
                v.job.ManutencaoTemplate.NumeroPacote = 0;
                v.job.ManutencaoTemplate.Cartoes.clear();
                if (v.job.ManTemplates) {
                    changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
                    if (v.job.ListaTemplates.isEmpty())
                        v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
                }
                break;
        }
        if (seguir) {
            v.job.ManutencaoTemplate.NumeroPacote = 0;
            v.job.ManutencaoTemplate.Cartoes.clear();
            proximoTemplate(v);
        }
        statusManutencao(ctx, texto);
        changeState(v, {.EstadoAnterior = ESTADO_TRATAR_RESPOSTA_INCLUSAO_DIGITAL});
        v.BufferRecebido.clear();
    });
}

void PASSO_ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        LimparListaBilhetesOnline(v);
        if (v.BufferRecebido.isEmpty()) {
            proximoTemplate(v);
            return;
        }
        const quint8 codigo = codigoRespostaBio(v);
        const QString prefixo = QStringLiteral("Terminal %1  excluir digital %2/%3 - Crachá %4")
                                    .arg(v.Numero)
                                    .arg(templatesTomados(v))
                                    .arg(v.job.LengthListTemplates)
                                    .arg(cartaoStatus(v));
        if (codigo == RET_BIO_SUCESSO || codigo == RET_BIO_USUARIO_NAO_CADASTRADO) {
            statusManutencao(ctx, prefixo + (codigo == RET_BIO_SUCESSO
                                                 ? QStringLiteral(" digital excluida do "
                                                                  "equipamento com sucesso!")
                                                 : QStringLiteral(" digital não cadastrada no "
                                                                  "equipamento.")));
            proximoTemplate(v);
        } else if (v.job.ManTemplates) {
            // The same card is tried again.
            changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
            if (v.job.ListaTemplates.isEmpty())
                v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
        }
        changeState(v, {.EstadoAnterior = ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL});
        v.BufferRecebido.clear();
    });
}

// A template the terminal's own finger sensor uploaded. Identifying it on the server is
// not done here, so it is dropped and the terminal goes back to its standard message
// instead of waiting in this state for good.
void PASSO_ESTADO_DIGITAL_RRD(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    ctx.log.warning(lcMachine(),
                    QStringLiteral("Vexa %1: digital lida no terminal (%2 bytes) descartada: a "
                                   "identificação dela no servidor não está disponível.")
                        .arg(v.Numero)
                        .arg(v.BufferRecebido.size()));
    v.BufferRecebido.clear();
    changeState(v, {.EstadoAtual = ESTADO_ENVIAR_MSG_PADRAO, .EstadoAnterior = ESTADO_DIGITAL_RRD});
}

}  // namespace

// The steps meet only through states: what setEstadoRequisicao returns or enviarPedidoBio receives
// as handler is looked up in the table, so a new state used there needs a registered step.
void registerBioMaintenanceSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_MANUTENCAO_TEMPLATES, PASSO_ESTADO_MANUTENCAO_TEMPLATES);
    tabela.registrar(ESTADO_EXCLUIR_TEMPLATE_BD, PASSO_ESTADO_MANUTENCAO_TEMPLATES);
    tabela.registrar(ESTADO_ENVIAR_MSG_BLOQUEAR_MANUTENCAO_TEMPL,
                     PASSO_ESTADO_ENVIAR_MSG_BLOQUEADO_MANUTENCAO_TEMPL);
    tabela.registrar(ESTADO_INCLUIR_DIGITAL, PASSO_ESTADO_INCLUIR_DIGITAL);
    tabela.registrar(ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, PASSO_ESTADO_SOLICITAR_EXCLUSAO_DIGITAL);
    tabela.registrar(ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx,
                     PASSO_ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx);
    // Classic and 6xx requests share these reply handlers, so neither has a second entry for the
    // 6xx variant.
    tabela.registrar(ESTADO_TRATAR_RESPOSTA_INCLUSAO_DIGITAL,
                     PASSO_ESTADO_TRATAR_RESPOSTA_INCLUSAO_DIGITAL);
    tabela.registrar(ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL,
                     PASSO_ESTADO_TRATAR_RESPOSTA_EXCLUSAO_DIGITAL);
    tabela.registrar(ESTADO_DIGITAL_RRD, PASSO_ESTADO_DIGITAL_RRD);
}

}  // namespace zelvar
