// Firmware identification right after the connection probe, and the clock of the
// terminal set from the PC's clock during configuration.

#include <stdexcept>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "link/vexa_interface.h"
#include "machine/idle_requests.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "protocol/clock_bytes.h"
#include "ui/user_interface.h"

namespace zelvar {

namespace {

// Bytes of the firmware reply the identification needs (up to TipoOperacao).
constexpr int kTamanhoMinimoVersao = 11;
// Lowest line byte that sets VexaAcesso in lerVersao: 13 leaves it false, 14 makes it true.
constexpr int kLinhaVexaAcesso = 14;

// Asks for the version and leaves the answer to PASSO_ESTADO_RECEBER_VERSAO_FIRMWARE, which
// decodes BufferRecebido at a later visit. Nothing of the reply is read here.
void PASSO_ESTADO_SOLICITAR_VERSAO_FIRMWARE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Solicitar versão firmware..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado solicitar versão firmware %1").arg(v.Numero));
        concluirEnvio(v,
                      ctx.comunicacao.ReceiveData(v.Numero, CMD::CMD_RECEBER_VERSAO_FIRMWARE,
                                                  TAM::TCMD_RECEBER_VERSAO_FIRMWARE),
                      ESTADO_SOLICITAR_VERSAO_FIRMWARE, ESTADO_RECEBER_VERSAO_FIRMWARE);
    });
}

// Decodes the reply by fixed position, one byte per field. The size is checked before the first
// write, so a short reply throws and leaves `versao` as it was: 10 bytes throw, 11 are enough, and
// further bytes are ignored.
void lerVersao(const QByteArray& b, TVersao& versao) {
    if (b.size() < kTamanhoMinimoVersao)
        throw std::runtime_error(
            QStringLiteral("resposta de versão de firmware com %1 bytes (mínimo %2)")
                .arg(b.size())
                .arg(kTamanhoMinimoVersao)
                .toStdString());
    // The cast to quint8 keeps bytes above 127 positive where char is signed: 0xC8 reads as 200,
    // not -56, which would fail the Linha comparison below.
    auto byte = [&](int i) { return int(quint8(b.at(i))); };
    versao.Linha = byte(0);
    versao.variacaoSuperior = byte(1);
    versao.VariacaoInferior = byte(2);
    versao.VersaoFirmwareSuperior = byte(3);
    versao.VersaoFirmwareInferior = byte(4);
    versao.VersaoFirmwareSufixo = byte(5);
    versao.Biometrico = byte(6);
    versao.TipoModuloBio = byte(7);
    versao.VersaoFirmwareSuperiorComplementar = byte(8);
    versao.VersaoFirmwareInferiorComplementar = byte(9);
    versao.TipoOperacao = byte(10);
    // Derived from Linha, so it must come after byte 0 has been stored.
    versao.VexaAcesso = versao.Linha >= kLinhaVexaAcesso;
}

void PASSO_ESTADO_RECEBER_VERSAO_FIRMWARE(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoTrace(ctx, QStringLiteral("Estado receber firmware %1").arg(v.Numero));
        // Comes first because it throws on a short reply: the terminal is then neither given a
        // version in the database nor shown online.
        lerVersao(v.BufferRecebido, v.VersaoVexa);
        ctx.dm.setVersao(v.Numero, v.VersaoVexa.getVersaoDescricao());
        // A terminal that identified itself is there: show it online now rather than only
        // once its whole configuration has gone through.
        ctx.dm.setOnLine(v.Numero, true);
        ctx.log.info(lcMachine(), QStringLiteral("Vexa %1 identificado: %2")
                                      .arg(v.Numero)
                                      .arg(v.VersaoVexa.getVersaoDescricao()));
        SendAndWait::restartCount(v);
        v.tempoAguardaComando = agoraTick();
        // Records only where the terminal came from; the branches below choose the current and
        // next states.
        changeState(v, {.EstadoAnterior = ESTADO_RECEBER_VERSAO_FIRMWARE});
        // Without biometrics the offline configuration comes next. The early return also skips the
        // job and module checks, so a template job posted meanwhile stays in `requests` until an
        // idle step takes it.
        if (!v.Biometrico) {
            changeState(v, {.EstadoAtual = ESTADO_ENVIAR_CFG_OFFLINE,
                            .EstadoProximo = ESTADO_ENVIAR_CFG_OFFLINE});
            return;
        }
        // A job posted while it was away starts here, before the module's identification.
        tomarJobDeTemplates(v);
        // ManTemplates may come from the job just taken or from one already under way. With
        // VexaOnLine set the job is kept but not started here, and identification goes on by major
        // version: 6 takes the BIO6xx request, 5 the older one.
        if (!v.VexaOnLine && v.job.ManTemplates)
            changeState(v, {.EstadoAtual = ESTADO_MANUTENCAO_TEMPLATES,
                            .EstadoProximo = ESTADO_MANUTENCAO_TEMPLATES});
        else if (v.VersaoVexa.VersaoFirmwareSuperior > 5)
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_VERSAO_BIO6xx,
                            .EstadoProximo = ESTADO_SOLICITAR_VERSAO_BIO6xx});
        else
            changeState(v, {.EstadoAtual = ESTADO_SOLICITAR_VERSAO_BIO,
                            .EstadoProximo = ESTADO_SOLICITAR_VERSAO_BIO});
        // Only warns, as the next state is already chosen. A configured type 0 with module 1, or 1
        // with 0, is reported; any other module value passes silently.
        const int modulo = v.VersaoVexa.TipoModuloBio;
        if ((v.TipoBio == 0 && modulo == 1) || (v.TipoBio == 1 && modulo == 0))
            ctx.ui.Aviso(QStringLiteral("Modulo biométrico incorreto "),
                         QStringLiteral("Modulo bio"));
    });
}

// Sends the time read at this visit, then waits for the answer before the offline messages. The
// guard is given ESTADO_CONECTAR, not the ESTADO_RECONECTAR of the firmware steps.
void PASSO_ESTADO_ENVIAR_DATA_HORA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_CONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Polling..."));
        diagnosticoTrace(ctx, QStringLiteral("Estado enviar data hora %1").arg(v.Numero));
        const DataHoraTerminal dataHora = MontarDataHora(clock().nowDateTime());
        // The explicit length matters: the bytes are binary, and a zero among them must not end
        // the data.
        const QByteArray dados(reinterpret_cast<const char*>(dataHora.data()),
                               int(dataHora.size()));
        if (ctx.comunicacao.SendData(v.Numero, CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS, dados, 0) != 0) {
            aguardarResposta(v, ESTADO_ENVIAR_DATA_HORA, ESTADO_ENVIAR_MENSAGEM_OFFLINE);
            // Restarts the keep-alive interval only when the send was accepted; a refused send
            // leaves the earlier time standing.
            v.TempoInicialPingOnLine = Now();
        } else {
            envioRecusado(v, true);
        }
    });
}

}  // namespace

// The steps are local to this unit, so the table is the only way to reach them: a step left out
// here would never run.
void registerFirmwareSteps(StepTable& tabela) {
    tabela.registrar(ESTADO_SOLICITAR_VERSAO_FIRMWARE, PASSO_ESTADO_SOLICITAR_VERSAO_FIRMWARE);
    tabela.registrar(ESTADO_RECEBER_VERSAO_FIRMWARE, PASSO_ESTADO_RECEBER_VERSAO_FIRMWARE);
    tabela.registrar(ESTADO_ENVIAR_DATA_HORA, PASSO_ESTADO_ENVIAR_DATA_HORA);
}

}  // namespace zelvar
