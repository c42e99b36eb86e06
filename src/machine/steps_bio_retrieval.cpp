// Reading a biometric terminal's fingerprint store back into the database.

#include "machine/steps_bio_retrieval.h"
#include "common/log_categories.h"

#include "bio/fingerprint_layer.h"
#include "common/event_log.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/steps_bio_cycle.h"
#include "machine/steps_bio_maintenance.h"
#include "model/vexa_utils.h"
#include "protocol/template_records.h"
#include "protocol/utils.h"
#include "ui/user_interface.h"

namespace zelvar {

namespace {

// Answers of the list request that may come back before the terminal is given up on.
constexpr int kTentativasLista = 3;

// The current card is done with: the job driver takes the next.
void voltarAoJob(TVexa& v) {
    v.job.Templ.Cartao.clear();
    changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
    if (v.job.IndexListTemplates >= v.job.LengthListTemplates || v.job.LengthListTemplates == 0)
        v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
}

void PASSO_ESTADO_REQUISICAO_LISTA_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO,
                        RequisicaoListaClassica(v.job.ManutencaoTemplate.NumeroPacote),
                        ESTADO_REQUISICAO_LISTA_DIGITAL, ESTADO_TRATAR_LISTA_USUARIO_BIO);
    });
}

void PASSO_ESTADO_REQUISICAO_LISTA_DIGITAL6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO6xx,
                        RequisicaoLista6xx(v.TipoBio, v.job.ManutencaoTemplate.NumeroPacote),
                        ESTADO_REQUISICAO_LISTA_DIGITAL6xx, ESTADO_TRATAR_LISTA_USUARIO_BIO);
    });
}

void PASSO_ESTADO_TRATAR_LISTA_USUARIO_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        TManutencaoTemplate& m = v.job.ManutencaoTemplate;
        const quint8 codigo = codigoRespostaBio(v);
        const int base = v.Versao6x() ? 1 : 0;
        if (codigo == RET_BIO_SUCESSO) {
            exigirTamanhoRespostaBio(v.BufferRecebido, base + 5);
            const QByteArray& b = v.BufferRecebido;
            m.Tentativas = 0;
            m.TamanhoPacoteRecebido = quint8(b[base + 3]) * 256 + quint8(b[base + 4]);
            m.NumeroPacote += 1;
            m.NumeroUltimoPacote = quint8(b[base + 2]);
            v.BufferRecebido.clear();
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_LISTA_DIGITAL,
                            .EstadoAnterior = ESTADO_TRATAR_LISTA_USUARIO_BIO});
        } else if (codigo == RET_BIO_PARAMETRO_INVALIDO) {
            // The module refuses the request itself: asking again would be refused again.
            // The job ends and the terminal goes back to its work (it is not left stopped).
            ctx.log.warning(lcMachine(),
                            QStringLiteral("Vexa %1: o módulo biométrico recusou o pedido da "
                                           "lista de usuários (parâmetro inválido); leitura "
                                           "das digitais encerrada.")
                                .arg(v.Numero));
            m.Cartoes.clear();
            v.job.ListaTemplates.clear();
            v.job.EstadoManutencao = ESTADO_MANUTENCAO_TEMPLATES;
            changeState(v, ESTADO_MANUTENCAO_TEMPLATES);
        } else if (++m.Tentativas <= kTentativasLista) {
            changeState(
                v, v.Versao6x() ? ESTADO_SOLICITAR_RESPOSTA_BIO6xx : ESTADO_SOLICITAR_RESPOSTA_BIO);
        } else {
            // No usable answer: reconnection, after which the job asks for the same packet.
            m.Tentativas = 0;
            changeState(v, ESTADO_RECONECTAR);
        }
    });
}

void PASSO_ESTADO_SOLICITAR_LISTA_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Ultimo estado bio: "
                                              "PASSO_ESTADO_SOLICITAR_LISTA_DIGITAL"));
        if (concluirEnvio(
                v,
                ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_SOLICITAR_LISTA_DIGITAL,
                                            v.job.ManutencaoTemplate.TamanhoPacoteRecebido),
                ESTADO_SOLICITAR_LISTA_DIGITAL, ESTADO_RECEBER_LISTA_DIGITAL))
            v.BufferRecebido.clear();
    });
}

void PASSO_ESTADO_RECEBER_LISTA_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        TManutencaoTemplate& m = v.job.ManutencaoTemplate;
        if (m.NumeroUltimoPacote >= m.NumeroPacote)
            changeState(v, setEstadoRequisicao(v));
        else if (v.job.ManTemplates)
            voltarAoJob(v);
        changeState(v, {.EstadoAnterior = ESTADO_RECEBER_LISTA_DIGITAL});
        for (const QString& c : LerPacoteLista(v.BufferRecebido, v.Versao6x()))
            m.AdicionarCartao(c);
        v.BufferRecebido.clear();
        if (m.NumeroUltimoPacote < m.NumeroPacote) {
            for (const QString& c : m.Cartoes) ctx.log.info(lcMachine(), c);
            ctx.log.info(lcMachine(),
                         QStringLiteral("Total de usuários: %1").arg(m.Cartoes.size()));
            v.job.ListaTemplates.clear();
            for (const QString& c : m.Cartoes) {
                TTemplate t;
                t.Cartao = c;
                v.job.ListaTemplates.append(t);
            }
            v.job.Templ = {};
            v.job.IndexListTemplates = 0;
            v.job.LengthListTemplates = int(m.Cartoes.size());
            v.job.ManTemplates = true;
            v.job.EstadoManutencao = ESTADO_REQUISICAO_DIGITAL;
            // A job resumed later by the polling step is this one.
            v.job.EstadoAtualMgrBio = ESTADO_REQUISICAO_DIGITAL;
            m.Cartoes.clear();
        }
        LimparListaBilhetesOnline(v);
    });
}

void PASSO_ESTADO_REQUISICAO_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO,
                        RequisicaoTemplateClassica(v.job.Templ.Cartao), ESTADO_REQUISICAO_DIGITAL,
                        ESTADO_SOLICITAR_DIGITAL);
    });
}

void PASSO_ESTADO_REQUISICAO_DIGITAL6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        v.job.Templ.Cartao = RemZeroEsquerda(v.job.Templ.Cartao);
        enviarPedidoBio(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO6xx,
                        RequisicaoTemplate6xx(v.TipoBio, v.job.Templ.Cartao),
                        ESTADO_REQUISICAO_DIGITAL6xx, ESTADO_SOLICITAR_DIGITAL);
    });
}

void PASSO_ESTADO_SOLICITAR_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        ctx.ui.setStatusPanel(0,
                              QStringLiteral("Ultimo estado bio: PASSO_ESTADO_SOLICITAR_DIGITAL"));
        // A card the module does not hold (or an answer that is no record) has nothing to
        // fetch: the job goes on with the next card.
        const quint8 codigo = codigoRespostaBio(v);
        if (codigo != RET_BIO_SUCESSO && codigo != RET_BIO_USUARIO_JA_CADASTRADA) {
            ctx.log.warning(lcMachine(),
                            QStringLiteral("Vexa %1: o terminal não devolveu a digital do "
                                           "crachá %2 (código %3).")
                                .arg(v.Numero)
                                .arg(cartaoStatus(v))
                                .arg(codigo));
            v.BufferRecebido.clear();
            if (v.job.ManTemplates) voltarAoJob(v);
            return;
        }
        const bool naoEmulado = v.VersaoVexa.VersaoFirmwareSuperior > 4;
        const qint16 r =
            naoEmulado
                ? ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_SOLICITAR_DIGITAL_NAO_EMULADO,
                                              v.TamanhoTemplateRecebido)
                : ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_SOLICITAR_DIGITAL_EMULADO,
                                              TAM::TCMD_TEMPLATE_EMULADO);
        if (concluirEnvio(v, r, ESTADO_SOLICITAR_DIGITAL, ESTADO_RECEBER_DIGITAL))
            v.BufferRecebido.clear();
    });
}

void PASSO_ESTADO_RECEBER_DIGITAL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        LimparListaBilhetesOnline(v);
        if (!v.BufferRecebido.isEmpty()) {
            try {
                const DadosTemplate d =
                    LerTemplateRecebido(v.BufferRecebido, v.VersaoVexa.VersaoFirmwareSuperior,
                                        v.PlacaLight, &conversorDeFormas(ctx));
                v.job.Templ.Cartao = d.Cartao;
                v.job.Templ.Template01 = d.Template01;
                v.job.Templ.Template02 = d.Template02;
                // The PC's record is made of both fingers: from a record of one, the one
                // stored stays.
                QString fir;
                if (v.TipoBio == 0 && ctx.leitorPc && !d.Template01.isEmpty() &&
                    !d.Template02.isEmpty())
                    fir = ctx.leitorPc->firFromTemplates(
                        StrToArrayByte(d.Template01, int(d.Template01.size() / 2)),
                        StrToArrayByte(d.Template02, int(d.Template02.size() / 2)),
                        MinutiaeForm::MINCONV_TYPE_MDB01_HV);
                const DigitalRecebida r =
                    ctx.dm.InserirUsuarioBase(v.Numero, v.TipoBio, v.job.Templ, fir);
                if (r.codPedestre > 0 && !fir.isEmpty())
                    ctx.leitorPc->addToIndex(fir, r.codPedestre);
                statusManutencao(ctx, QStringLiteral("Terminal %1 digital Recebida %2/%3 Crachá: "
                                                     "%4 - %5")
                                          .arg(v.Numero)
                                          .arg(templatesTomados(v))
                                          .arg(v.job.LengthListTemplates)
                                          .arg(cartaoStatus(v), r.motivo));
            } catch (const TemplateError& e) {
                // A record that cannot be read (a light form that cannot be converted here,
                // a short record) would fail again at every attempt: logged and skipped.
                ctx.log.error(lcMachine(),
                              QStringLiteral("Vexa %1: digital do crachá %2 não lida: %3")
                                  .arg(v.Numero)
                                  .arg(cartaoStatus(v), QString::fromLocal8Bit(e.what())));
            } catch (const ConversionError& e) {
                ctx.log.error(lcMachine(),
                              QStringLiteral("Vexa %1: digital do crachá %2 não lida: %3")
                                  .arg(v.Numero)
                                  .arg(cartaoStatus(v), QString::fromLocal8Bit(e.what())));
            }
        }
        v.BufferRecebido.clear();
        if (v.job.ManTemplates)
            voltarAoJob(v);
        else
            changeState(v, {.EstadoAtual = ESTADO_AGUARDA_TEMPO_MENSAGEM,
                            .EstadoProximo = ESTADO_AGUARDA_TEMPO_MENSAGEM});
        changeState(v, {.EstadoAnterior = ESTADO_RECEBER_DIGITAL});
    });
}

}  // namespace

// Each sending step also passes its own state when it sends, and that state must stay equal to the
// key used here. Reconnection, the job driver, the repeated answer request and the message wait
// are entered from these steps but are not registered here.
void registerBioRetrievalSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_REQUISICAO_LISTA_DIGITAL, PASSO_ESTADO_REQUISICAO_LISTA_DIGITAL);
    tabela.registrar(ESTADO_REQUISICAO_LISTA_DIGITAL6xx, PASSO_ESTADO_REQUISICAO_LISTA_DIGITAL6xx);
    tabela.registrar(ESTADO_TRATAR_LISTA_USUARIO_BIO, PASSO_ESTADO_TRATAR_LISTA_USUARIO_BIO);
    tabela.registrar(ESTADO_SOLICITAR_LISTA_DIGITAL, PASSO_ESTADO_SOLICITAR_LISTA_DIGITAL);
    tabela.registrar(ESTADO_RECEBER_LISTA_DIGITAL, PASSO_ESTADO_RECEBER_LISTA_DIGITAL);
    tabela.registrar(ESTADO_REQUISICAO_DIGITAL, PASSO_ESTADO_REQUISICAO_DIGITAL);
    tabela.registrar(ESTADO_REQUISICAO_DIGITAL6xx, PASSO_ESTADO_REQUISICAO_DIGITAL6xx);
    tabela.registrar(ESTADO_SOLICITAR_DIGITAL, PASSO_ESTADO_SOLICITAR_DIGITAL);
    tabela.registrar(ESTADO_RECEBER_DIGITAL, PASSO_ESTADO_RECEBER_DIGITAL);
}

}  // namespace zelvar
