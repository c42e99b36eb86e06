// The request/answer cycle of the fingerprint module, shared by every biometric request.

#include "machine/steps_bio_cycle.h"

#include <stdexcept>

#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"

namespace zelvar {

// Must run before an answer byte is indexed. The exception for a short answer is caught by
// executarGuardado in the calling step, which logs the text and sends the terminal to
// ESTADO_RECONECTAR.
void exigirTamanhoRespostaBio(const QByteArray& resposta, int minimo) {
    if (resposta.size() < minimo)
        throw std::runtime_error(
            QStringLiteral("resposta do módulo biométrico com %1 bytes (mínimo %2)")
                .arg(resposta.size())
                .arg(minimo)
                .toStdString());
}

namespace {

// Low byte of the size of the template record the classic module holds ready.
int tamanhoTemplateClassico(quint8 byteBaixo) {
    // Each size is known by its low byte alone: 876 is 0x36C, 472 is 0x1D8 and 844 is 0x34C.
    switch (byteBaixo) {
        case 0x6C:
            return 876;
        case 0xD8:
            return 472;
        default:  // 0x4C and anything unknown
            return 844;
    }
}

// Leaves the cycle for the state held in EstadoProximoBio, which must be set before the answer
// arrives because these steps only read it.
void irParaTratador(TVexa& v, Estado estadoProprio) {
    changeState(v, {.EstadoAtual = v.EstadoProximoBio,
                    .EstadoProximo = v.EstadoProximoBio,
                    .EstadoAnterior = estadoProprio});
}

// No pause after the request: the terminal waits for the answer in ESTADO_ESPERA, which
// already paces the cycle without holding up the other terminals.
void PASSO_ESTADO_SOLICITAR_RESPOSTA_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        // When accepted, the reply leads to ESTADO_RECEBER_RESPOSTA_BIO; when refused, the state
        // stays and the next visit asks again.
        concluirEnvio(v,
                      ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_RECEBER_REQUISICAO_BIO,
                                                  TAM::TCMD_RECEBER_REQUISICAO_BIO),
                      ESTADO_SOLICITAR_RESPOSTA_BIO, ESTADO_RECEBER_RESPOSTA_BIO);
    });
}

void PASSO_ESTADO_SOLICITAR_RESPOSTA_BIO6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (concluirEnvio(v,
                          ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_RECEBER_REQUISICAO_BIO6xx,
                                                      TAM::TCMD_RECEBER_REQUISICAO_BIO6xx),
                          ESTADO_SOLICITAR_RESPOSTA_BIO6xx, ESTADO_RECEBER_RESPOSTA_BIO6xx))
            v.TamanhoTemplateRecebido = TAM::TCMD_RECEBER_REQUISICAO_BIO6xx;
    });
}

// Classic answer: byte 0 is the return code.
void PASSO_ESTADO_RECEBER_RESPOSTA_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        exigirTamanhoRespostaBio(b, 1);
        // The module is still working, so the terminal goes back to ask again, and the two states
        // alternate until another code comes.
        if (quint8(b[0]) == RET_BIO_PROCESSANDO) {
            changeState(v, ESTADO_SOLICITAR_RESPOSTA_BIO);
            return;
        }
        // Byte 1 other than zero means a size byte follows, hence the second length check. A
        // one-byte answer, or a zero here, keeps the size already stored.
        if (b.size() >= 2 && quint8(b[1]) != 0) {
            exigirTamanhoRespostaBio(b, 3);
            v.TamanhoTemplateRecebido = tamanhoTemplateClassico(quint8(b[2]));
        }
        irParaTratador(v, ESTADO_RECEBER_RESPOSTA_BIO);
    });
}

// 6xx answer: byte 1 is the return code; a record ready gives its size big-endian.
void PASSO_ESTADO_RECEBER_RESPOSTA_BIO6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        exigirTamanhoRespostaBio(b, 2);
        const quint8 codigo = quint8(b[1]);
        if (codigo == RET_BIO_PROCESSANDO) {
            changeState(v, ESTADO_SOLICITAR_RESPOSTA_BIO6xx);
            return;
        }
        if (codigo == RET_BIO_SUCESSO || codigo == RET_BIO_USUARIO_JA_CADASTRADA) {
            exigirTamanhoRespostaBio(b, 4);
            v.TamanhoTemplateRecebido = quint8(b[2]) * 256 + quint8(b[3]);
            if (v.job.EstadoManutencao == ESTADO_REQUISICAO_LISTA_DIGITAL)
                v.job.ManutencaoTemplate.NumeroUltimoPacote = quint8(b[3]);
        }
        irParaTratador(v, ESTADO_RECEBER_RESPOSTA_BIO6xx);
    });
}

void PASSO_ESTADO_VALIDAR_RESPOSTA_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        exigirTamanhoRespostaBio(v.BufferRecebido, 1);
        switch (quint8(v.BufferRecebido[0])) {
            case RET_BIO_PROCESSANDO:
                // Returns to whichever state was stored as the previous one; after a wait begun by
                // aguardarResposta, that is the step that sent the request.
                changeState(v, v.EstadoAnterior);
                break;
            // A failed command moves on just as a success does, so the next state cannot take
            // success for granted.
            case RET_BIO_SUCESSO:
            case RET_BIO_FALHA_CMD:
                changeState(v, v.EstadoProximoBio);
                break;
            default:
                break;
        }
    });
}

}  // namespace

// The request and receive steps of each module kind name each other as next state, so they must be
// registered together: StepTable runs nothing for a state without a step, and the terminal would
// stay there.
void registerBioCycleSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_SOLICITAR_RESPOSTA_BIO, PASSO_ESTADO_SOLICITAR_RESPOSTA_BIO);
    tabela.registrar(ESTADO_SOLICITAR_RESPOSTA_BIO6xx, PASSO_ESTADO_SOLICITAR_RESPOSTA_BIO6xx);
    tabela.registrar(ESTADO_RECEBER_RESPOSTA_BIO, PASSO_ESTADO_RECEBER_RESPOSTA_BIO);
    tabela.registrar(ESTADO_RECEBER_RESPOSTA_BIO6xx, PASSO_ESTADO_RECEBER_RESPOSTA_BIO6xx);
    tabela.registrar(ESTADO_VALIDAR_RESPOSTA_BIO, PASSO_ESTADO_VALIDAR_RESPOSTA_BIO);
}

}  // namespace zelvar
