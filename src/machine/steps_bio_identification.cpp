// Identification of the fingerprint module of a biometric terminal.

#include "machine/steps_bio_identification.h"

#include "common/log_categories.h"
#include "common/win1252.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/steps_bio_cycle.h"
#include "model/vexa_utils.h"
#include "protocol/template_records.h"

namespace zelvar {

namespace {

// Request types of the module (byte 0 classic, byte 1 6xx).
constexpr quint8 MODELO_PLACA_MDB = 1;
constexpr quint8 VERSAO_PLACA_MDB = 2;

// Model name that takes light templates.
const QString kModeloLight = QStringLiteral("MDB5360");

// Bytes each answer reader needs.
constexpr int kTamanhoVersaoClassica = 3;
constexpr int kTamanhoModeloClassico = 2;
constexpr int kTamanhoTexto6xx = 7;  // code in byte 1, text in bytes 2 to 6

// Sends one request to the module; accepted, the terminal waits for the acknowledgement
// and then asks for the answer in `estadoResposta`, which ends in `tratador`.
void enviarRequisicao(StepContext& ctx, quint8 comando, const QByteArray& pacote,
                      Estado estadoProprio, Estado estadoResposta, Estado tratador) {
    // SendData reports acceptance by a value other than 0. Nothing waits for the answer in this
    // function: the step ends here and a later visit carries on from the states set below.
    TVexa& v = ctx.vexa;
    if (ctx.comunicacao.SendData(v.Numero, comando, pacote, 0) != 0) {
        aguardarResposta(v, estadoProprio, estadoResposta);
        // Set on an accepted send alone. The answer cycle reads it to find the handler, so it has
        // to name the reader of this very request; a refused send leaves the former value in
        // place.
        v.EstadoProximoBio = tratador;
    } else {
        envioRecusado(v);
    }
}

// The packet has its full fixed size and is zero-filled; byte 0 carries the type. A version
// request is thus 2 followed by zeros, a model request 1 followed by zeros.
QByteArray requisicaoClassica(quint8 tipo) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO, '\0');
    p[0] = char(tipo);
    return p;
}

// Here the kind of module takes byte 0 and the request type moves to byte 1. The answers are
// shifted in the same way, which is why the 6xx readers look for the return code in byte 1.
QByteArray requisicao6xx(const TVexa& v, quint8 tipo) {
    QByteArray p(TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx, '\0');
    p[0] = char(v.TipoBio);
    p[1] = char(tipo);
    return p;
}

void solicitarClassico(StepContext& ctx, quint8 tipo, Estado estadoProprio, Estado tratador,
                       const QString& acao) {
    // The send runs inside the guard with ESTADO_RECONECTAR as its failure state, so an exception
    // while building or sending ends in a reconnection and does not leave the terminal in the
    // request state.
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, acao);
        enviarRequisicao(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO, requisicaoClassica(tipo),
                         estadoProprio, ESTADO_SOLICITAR_RESPOSTA_BIO, tratador);
    });
}

void solicitar6xx(StepContext& ctx, quint8 tipo, Estado estadoProprio, Estado tratador,
                  const QString& acao) {
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        // The action text is joined straight to the terminal number, so callers pass it with a
        // leading space: terminal 7 gives "Vexa 7 Solicitando Versão Bio 6xx...".
        qCDebug(lcTrace).noquote() << QStringLiteral("Vexa %1%2").arg(ctx.vexa.Numero).arg(acao);
        enviarRequisicao(ctx, CMD::CMD_ENVIAR_REQUISICAO_BIO6xx, requisicao6xx(ctx.vexa, tipo),
                         estadoProprio, ESTADO_SOLICITAR_RESPOSTA_BIO6xx, tratador);
    });
}

void PASSO_ESTADO_SOLICITAR_VERSAO_BIO(StepContext& ctx) {
    solicitarClassico(ctx, VERSAO_PLACA_MDB, ESTADO_SOLICITAR_VERSAO_BIO, ESTADO_RECEBER_VERSAO_BIO,
                      QStringLiteral(" Solicitando Versão Bio..."));
}

void PASSO_ESTADO_SOLICITAR_MODELO_BIO(StepContext& ctx) {
    solicitarClassico(ctx, MODELO_PLACA_MDB, ESTADO_SOLICITAR_MODELO_BIO, ESTADO_RECEBER_MODELO_BIO,
                      QStringLiteral(" Solicitando Modelo Bio..."));
}

void PASSO_ESTADO_SOLICITAR_VERSAO_BIO6xx(StepContext& ctx) {
    solicitar6xx(ctx, VERSAO_PLACA_MDB, ESTADO_SOLICITAR_VERSAO_BIO6xx,
                 ESTADO_RECEBER_VERSAO_BIO6xx, QStringLiteral(" Solicitando Versão Bio 6xx..."));
}

void PASSO_ESTADO_SOLICITAR_MODELO_BIO6xx(StepContext& ctx) {
    solicitar6xx(ctx, MODELO_PLACA_MDB, ESTADO_SOLICITAR_MODELO_BIO6xx,
                 ESTADO_RECEBER_MODELO_BIO6xx, QStringLiteral(" Solicitando Modelo Bio 6xx..."));
}

// A stored answer moves on to `proximo` with a fresh wait.
void avancar(TVexa& v, Estado proximo, Estado anterior) {
    SendAndWait::restartCount(v);
    v.tempoAguardaComando = agoraTick();
    changeState(v, {.EstadoAtual = proximo, .EstadoProximo = proximo, .EstadoAnterior = anterior});
}

// The answers of 52, 54 and 56 come back to the cycle at most three times in a row; the
// next one reconnects the terminal.
void regraContador(TVexa& v) {
    if (v.CountTentativasEnvioComando < 3) {
        SendAndWait::countRefusal(v);
    } else {
        SendAndWait::restartCount(v);
        changeState(v, ESTADO_RECONECTAR);
    }
}

// Text of bytes 2 to 6 of a 6xx answer; the zero bytes that pad a short text are not part
// of it.
QString texto6xx(const QByteArray& b) {
    // Callers check for 7 bytes first, which covers the five taken here. Bytes "2.1" followed by
    // two zeros give "2.1"; a zero in the middle of the text would stay, as the loop trims from
    // the end.
    QByteArray t = b.mid(2, 5);
    while (t.endsWith('\0')) t.chop(1);
    return fromWin1252(t);
}

// Once the model is known, the terminal list shows the whole version description.
void publicarVersao(StepContext& ctx) {
    ctx.dm.setVersao(ctx.vexa.Numero, ctx.vexa.VersaoVexa.getVersaoDescricao());
}

void PASSO_ESTADO_RECEBER_VERSAO_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        // The check precedes the indexing because QByteArray does not guard an index past its end
        // in release builds. It applies to a "still processing" answer too: that one must also
        // have three bytes, or the step fails.
        exigirTamanhoRespostaBio(b, kTamanhoVersaoClassica);
        if (quint8(b[0]) != RET_BIO_PROCESSANDO) {
            // The two numbers are joined with a dot, so bytes 3 and 7 give "3.7". The quint8 casts
            // make arg print numbers from 0 to 255 instead of characters or negative values.
            v.VersaoVexa.VersaoPlacaMDB =
                QStringLiteral("%1.%2").arg(quint8(b[1])).arg(quint8(b[2]));
            avancar(v, ESTADO_SOLICITAR_MODELO_BIO, ESTADO_SOLICITAR_VERSAO_BIO);
            LimparListaBilhetesOnline(v);
        } else {
            // The answer is asked for again, not the request sent again. EstadoProximoBio is left
            // as the request step set it, so the next answer comes back to this same reader.
            changeState(v, {.EstadoAtual = ESTADO_ESPERA,
                            .EstadoProximo = ESTADO_SOLICITAR_RESPOSTA_BIO,
                            .EstadoAnterior = ESTADO_SOLICITAR_VERSAO_BIO});
        }
        regraContador(v);
    });
}

void PASSO_ESTADO_RECEBER_MODELO_BIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        exigirTamanhoRespostaBio(b, kTamanhoModeloClassico);
        if (quint8(b[0]) != RET_BIO_PROCESSANDO) {
            // The classic answer holds a model number, which is looked up as a name. A number
            // without a name gives an empty model, and the terminal still goes on to its
            // configuration.
            v.VersaoVexa.ModeloPlacaMdb = Verifica_Modelo_Bio(quint8(b[1])).value_or(QString());
            // This raises the flag for the light model and leaves it as it was for others. The
            // template jobs read it later to choose the light record and the card width of a
            // deletion, so the model has to be known before they run.
            if (v.VersaoVexa.ModeloPlacaMdb == kModeloLight) v.PlacaLight = true;
            publicarVersao(ctx);
            avancar(v, ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_RECEBER_MODELO_BIO);
            LimparListaBilhetesOnline(v);
        } else {
            // Here the state that asks for the answer is the current one and the wait comes next,
            // the reverse of the version reader.
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_RESPOSTA_BIO,
                            .EstadoProximo = ESTADO_ESPERA,
                            .EstadoAnterior = ESTADO_SOLICITAR_MODELO_BIO});
        }
        regraContador(v);
    });
}

void PASSO_ESTADO_RECEBER_VERSAO_BIO6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        exigirTamanhoRespostaBio(b, kTamanhoTexto6xx);
        if (quint8(b[1]) != RET_BIO_PROCESSANDO) {
            // The 6xx module sends its version as text, stored as it came, where the classic one
            // sends two numbers that have to be formatted.
            v.VersaoVexa.VersaoPlacaMDB = texto6xx(b);
            avancar(v, ESTADO_SOLICITAR_MODELO_BIO6xx, ESTADO_SOLICITAR_VERSAO_BIO6xx);
            LimparListaBilhetesOnline(v);
        } else {
            changeState(v, {.EstadoAtual = ESTADO_ESPERA,
                            .EstadoProximo = ESTADO_SOLICITAR_RESPOSTA_BIO6xx,
                            .EstadoAnterior = ESTADO_SOLICITAR_VERSAO_BIO6xx});
        }
        regraContador(v);
    });
}

void PASSO_ESTADO_RECEBER_MODELO_BIO6xx(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        const QByteArray& b = v.BufferRecebido;
        exigirTamanhoRespostaBio(b, kTamanhoTexto6xx);
        if (quint8(b[1]) != RET_BIO_PROCESSANDO) {
            // The model is also plain text here, with no lookup. It must be stored before
            // publicarVersao, which builds the description from VersaoVexa.
            v.VersaoVexa.ModeloPlacaMdb = texto6xx(b);
            avancar(v, ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_RECEBER_MODELO_BIO6xx);
            publicarVersao(ctx);
        } else {
            // This branch does not touch the repeat counter: the reader of the 6xx model is the
            // one of the four that does not call regraContador.
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_RESPOSTA_BIO6xx,
                            .EstadoProximo = ESTADO_ESPERA,
                            .EstadoAnterior = ESTADO_RECEBER_MODELO_BIO6xx});
        }
    });
}

}  // namespace

// Request steps and readers are linked by state, not by call. A state given to enviarRequisicao as
// its handler therefore needs its own entry here, or the answer would find no step to read it.
void registerBioIdentificationSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_SOLICITAR_VERSAO_BIO, PASSO_ESTADO_SOLICITAR_VERSAO_BIO);
    tabela.registrar(ESTADO_RECEBER_VERSAO_BIO, PASSO_ESTADO_RECEBER_VERSAO_BIO);
    tabela.registrar(ESTADO_SOLICITAR_MODELO_BIO, PASSO_ESTADO_SOLICITAR_MODELO_BIO);
    tabela.registrar(ESTADO_RECEBER_MODELO_BIO, PASSO_ESTADO_RECEBER_MODELO_BIO);
    tabela.registrar(ESTADO_SOLICITAR_VERSAO_BIO6xx, PASSO_ESTADO_SOLICITAR_VERSAO_BIO6xx);
    tabela.registrar(ESTADO_RECEBER_VERSAO_BIO6xx, PASSO_ESTADO_RECEBER_VERSAO_BIO6xx);
    tabela.registrar(ESTADO_SOLICITAR_MODELO_BIO6xx, PASSO_ESTADO_SOLICITAR_MODELO_BIO6xx);
    tabela.registrar(ESTADO_RECEBER_MODELO_BIO6xx, PASSO_ESTADO_RECEBER_MODELO_BIO6xx);
}

}  // namespace zelvar
