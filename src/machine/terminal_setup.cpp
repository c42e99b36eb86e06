#include "machine/terminal_setup.h"

#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/access_database.h"
#include "machine/access_environment.h"
#include "machine/offline_list_wait.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "protocol/constantes.h"
#include "ui/user_interface.h"

namespace zelvar {

QByteArray VerificarDigitosVariaveis(int TipoLeitor, bool Cripto) {
    if (TipoLeitor != 0) return {};
    return Cripto ? QByteArray::fromHex("2AA8") : QByteArray(2, '\0');
}

std::unique_ptr<TVexa> MontarVexa(const TerminalRow& linha, const GeneralSettings& configs,
                                  AccessDatabase& dm) {
    auto vexa = std::make_unique<TVexa>();
    TVexa& T = *vexa;
    TConfiguracao& C = T.Configuracao;
    const int acionamento1 = linha.acionamentoLeitor1;

    T.Catraca = !(acionamento1 == 0 || acionamento1 == Acionamento_Torniquete ||
                  acionamento1 == Acionamento_Coletor2);
    T.Urna = linha.utilizaCofreColetor && acionamento1 != 0;
    T.QtdDigitos = linha.digitosCracha;
    T.HabilitaTeclado = linha.habTeclado;
    T.AcionamentoIndex = acionamento1;
    T.OptDireita = !linha.liberarInvertido;
    T.ListaOFF = false;
    T.HabilitarSensores = false;
    T.AutoOn = linha.korvelTatu;
    T.CapturaContinua = configs.capturaContinua;
    T.DoisLeitores = linha.funcaoLeitor2 > 0;
    T.PadraoCartao = linha.modeloLeitor;
    T.tempoAguardaComando = agoraTick();
    T.Numero = linha.codTerminal;
    changeState(T, {.EstadoAtual = ESTADO_ESPERA, .EstadoProximo = ESTADO_CONECTAR});
    T.Biometrico = linha.modeloTerminal.toUpper().contains(QLatin1String("BIO"));
    if (T.AutoOn) T.Biometrico = false;
    const int digitais = linha.qtdeDigitaisKorvel;
    T.QTD_TEMPLATES = digitais == 0 ? 2 : digitais;
    const QString& master = linha.crachaMaster;
    T.CartaoMaster = !master.isEmpty();
    if (T.CartaoMaster) T.NumeroMasterDecimal = master;
    const bool cripto = linha.barrasCripto;
    T.DigitosVariaveis = VerificarDigitosVariaveis(T.PadraoCartao, cripto);
    T.ValorLeitor1 = linha.funcaoLeitor1;
    T.ValorLeitor2 = linha.funcaoLeitor2;
    C.TempoAcionamento1 = linha.tempoAcionamento;
    C.TempoAcionamento2 = linha.tempoAcionamento2;
    if (cripto) C.CriptografiaTLM = 2;
    T.MensagemPadrao = QStringLiteral("On-Line");
    T.setMensagemPadraoOn(QStringLiteral("On-Line"));
    T.setMensagemPadraoOff(QStringLiteral("Off-Line"));
    if (!linha.mensagemOn.isEmpty()) T.setMensagemPadraoOn(linha.mensagemOn);
    if (!linha.mensagemOff.isEmpty()) T.setMensagemPadraoOff(linha.mensagemOff);
    T.DadosAcesso.SentidoOperacao = linha.sentidoOperacao;
    T.DadosAcesso.LiberaInvertido = linha.liberarInvertido;
    C.ReconhecimentoBiometrico = 0;
    if (linha.operacaoBio == QLatin1String("1:1")) {
        T.Verificacao = 1;
        T.Identificacao = 0;
    } else {
        T.Verificacao = 0;
        T.Identificacao = 1;
    }
    const bool dedutivo = linha.acessoDedutivo;
    C.AcessoDedutivo = dedutivo;
    T.DedutivoOffLine = dedutivo && linha.dedutivoOffLine &&
                        (acionamento1 == 0 || acionamento1 == Acionamento_Coletor2);
    T.TipoBio = linha.tipoBiometria;
    T.ListaOFF = linha.habListaOff;
    T.ListCartoes.clear();
    // Read off the loop when the data module can: the list step waits for it.
    if (T.ListaOFF)
        T.offlineListPending = dm.askOfflineList(T.Numero, T.QtdDigitos, wakeWhenAnswered(T));
    if (T.ListaOFF && !T.offlineListPending)
        T.ListCartoes = dm.SelecionarUsuariosOFF(T.Numero, true);
    if (T.TipoBio == 1) T.QTD_TEMPLATES = 2;
    if (configs.exibeMonitorAntesGiro) T.ExibeMonitorAntesGiro = *configs.exibeMonitorAntesGiro;
    T.Software = linha.software;
    T.ConsultarOrvalo = linha.consultarOrvalo;
    if (T.AcionamentoIndex == Acionamento_Coletor2) {
        T.VexaAcesso2 = true;
        C.CapacidadeFila = linha.habWebserver;
        C.LogicaRele = linha.sensorPortaOff;
        C.DesabilitaBip = linha.desBuzzer;
        C.BotaoExterno = linha.botaoExtOff;
        T.AcionamentoIndex = 0;
    }
    return vexa;
}

TVexa* AdicionarVexa(TListaDeVexas& roster, const TerminalRow& linha,
                     const GeneralSettings& configs, AccessDatabase& dm, UserInterface& ui) {
    std::unique_ptr<TVexa> vexa = MontarVexa(linha, configs, dm);
    // The check needs a finished record, so a duplicate's offline list may already have been
    // queried; the rejected record is freed on return.
    if (roster.ExisteVexa(*vexa)) {
        ui.Aviso(QStringLiteral("Este Vexa já foi adicionado!"));
        return nullptr;
    }
    return roster.Adicionar(std::move(vexa));
}

void RecarregarRegrasDeAcesso(const AccessEnvironment& ambiente, EventLog& log) {
    const auto avisar = [&log](const QString& oque, const QString& motivo) {
        log.warning(lcMachine(),
                    QStringLiteral("Não foi possível reler as configurações %1: %2 (ficam as "
                                   "lidas antes).")
                        .arg(oque, motivo));
    };
    QString motivo;
    if (!ambiente.inspectionDraw().recarregar(&motivo))
        avisar(QStringLiteral("da revista"), motivo);
    motivo.clear();
    if (!ambiente.externalAuthorization().recarregar(&motivo))
        avisar(QStringLiteral("do Orvalo"), motivo);
}

}  // namespace zelvar
