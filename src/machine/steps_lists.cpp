// Offline access-list download during configuration. The list is the one read from the
// database when the roster was built (ListCartoes), read off the loop when the data module
// can (the step then waits for it); every configuration sends it again, from the blocks
// encoded once for every terminal that takes the same list.

#include "machine/steps_lists.h"
#include "common/log_categories.h"

#include "common/event_log.h"
#include "control/command_target.h"
#include "link/vexa_interface.h"
#include "machine/offline_list_wait.h"
#include "machine/step_support.h"
#include "machine/step_table.h"
#include "machine/visit_schedule.h"
#include "model/access_lists.h"

namespace zelvar {

namespace {

// The status channel to the main application, when the server has one; a failure to
// report does not disturb the download.
void enviarStatus(StepContext& ctx, const QString& texto) {
    if (!ctx.sendStatus) return;
    // Both callers run inside executarGuardado, where an escaping exception would send the
    // terminal to reconnection, so it is swallowed here.
    try {
        ctx.sendStatus(texto);
    } catch (...) {
    }
}

// Packet `pacote` of the image in ListaOFFLine: the one encoded with it when there is one.
QByteArray pacoteDaImagem(const TVexa& v, int pacote) {
    const auto& blocos = v.offlineListBlocks;
    if (blocos && blocos->extended.bytes.constData() == v.ListaOFFLine.constData())
        return blocos->packets[size_t(pacote)];
    return PacoteListaAcessoEstendida(v.ListaOFFLine, pacote);
}

// Cards that are not numbers are logged; a list that does not fit its block is logged
// and kept on the terminal record, so that the end of the download tells the main
// application how many were left out instead of saying it was sent. The terminal gets
// what fits.
void relatarLista(StepContext& ctx, const ListaAcessoCodificada& lista) {
    TVexa& v = ctx.vexa;
    const int numero = v.Numero;
    if (!lista.invalidos.isEmpty())
        ctx.log.info(lcMachine(),
                     QStringLiteral("Lista off-line do equipamento %1: %2 cartão(ões) com "
                                    "caracteres não numéricos ignorado(s): %3")
                         .arg(numero)
                         .arg(lista.invalidos.size())
                         .arg(lista.invalidos.join(QStringLiteral(", "))));
    v.ListaPessoas = int(v.ListCartoes.size());
    v.ListaDeFora = lista.leftOut;
    if (lista.leftOut > 0)
        ctx.log.Gravalog(textoListaNaoCoube(numero, v.ListaDeFora, v.ListaPessoas),
                         {.categoria = "zelvar.machine", .nivel = QtWarningMsg});
}

void PASSO_ESTADO_ENVIAR_LISTA_ACESSO_ESTENDIDA(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        // Until its list is read the terminal waits here, woken when it is in.
        if (!takePendingOfflineList(v)) return;
        diagnosticoStatus(ctx, QStringLiteral(" Enviar lista de acesso."));
        const bool primeiro = v.Pacote == 0;
        if (primeiro) {
            const ListaAcessoCodificada& lista = offlineListBlocks(v).extended;
            relatarLista(ctx, lista);
            v.ListaOFFLine = lista.bytes;
        }
        const QByteArray dados = pacoteDaImagem(v, primeiro ? 0 : 1);
        const quint8 pacote = primeiro ? 0 : v.Pacote;
        if (!concluirEnvio(
                v,
                ctx.comunicacao.SendData(v.Numero, CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, dados,
                                         pacote),
                ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA,
                primeiro ? ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA : ESTADO_ENVIAR_LISTA_HORARIOS))
            return;  // the same packet goes again at the next turn
        v.Pacote = primeiro ? 1 : 0;
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado enviar lista acesso estendida %1").arg(v.Numero));
}

void PASSO_ESTADO_ENVIAR_LISTA_ACESSO_VARIAVEL(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        if (!takePendingOfflineList(v)) return;
        diagnosticoStatus(ctx, QStringLiteral(" Enviar lista de acesso variável."));
        const ListaAcessoCodificada& lista = offlineListBlocks(v).variable;
        relatarLista(ctx, lista);
        v.ListaOFFLine = lista.bytes;
        concluirEnvio(v,
                      ctx.comunicacao.SendData(v.Numero, CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL,
                                               v.ListaOFFLine, 0),
                      ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL, ESTADO_ENVIAR_LISTA_HORARIOS);
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado enviar lista acesso variavel %1").arg(v.Numero));
}

void PASSO_ESTADO_ENVIAR_LISTA_HORARIO(StepContext& ctx) {
    TVexa& v = ctx.vexa;
    executarGuardado(ctx, ESTADO_RECONECTAR, [&] {
        diagnosticoStatus(ctx, QStringLiteral(" Enviar lista de horários."));
        if (v.ListaOFF && v.ListaDeFora > 0)
            enviarStatus(ctx, textoListaNaoCoube(v.Numero, v.ListaDeFora, v.ListaPessoas));
        else if (v.ListaOFF)
            enviarStatus(
                ctx,
                QStringLiteral("Envio de lista concluído para o equipamento %1").arg(v.Numero));
        concluirEnvio(v,
                      ctx.comunicacao.SendData(v.Numero, CMD::CMD_ENVIAR_LISTA_HORARIO,
                                               MontarListaHorarios(), 0),
                      ESTADO_ENVIAR_LISTA_HORARIOS, ESTADO_ENVIAR_DATA_HORA);
    });
    diagnosticoTrace(ctx, QStringLiteral("Estado enviar lista horario %1").arg(v.Numero));
}

}  // namespace

namespace {

// When the states of this group need their next visit.

double prazoEnviarLista(const TVexa& v, double agora, TDateTime) {
    // Waiting for its list, read off the loop: the answer wakes it.
    if (waitingForOfflineList(v)) return kNeverVisit;
    return agora + kRevisitaPadraoSegundos;
}

}  // namespace

void registerListSteps(StepTable& tabela) {
    tabela.describe(
        ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA,
        {.step = PASSO_ESTADO_ENVIAR_LISTA_ACESSO_ESTENDIDA, .deadline = prazoEnviarLista});
    tabela.describe(
        ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL,
        {.step = PASSO_ESTADO_ENVIAR_LISTA_ACESSO_VARIAVEL, .deadline = prazoEnviarLista});
    tabela.registrar(ESTADO_ENVIAR_LISTA_HORARIOS, PASSO_ESTADO_ENVIAR_LISTA_HORARIO);
}

}  // namespace zelvar
