#include "machine/terminal_setup.h"

#include "data/access_database.h"
#include "machine/state_door.h"
#include "machine/step_support.h"
#include "protocol/constantes.h"
#include "ui/user_interface.h"

namespace zelvar {

namespace {

quint8 byteDe(int valor) {
    return quint8(qBound(0, valor, 255));
}

}  // namespace

QByteArray VerificarDigitosVariaveis(int TipoLeitor, bool Cripto) {
    if (TipoLeitor != 0) return {};
    return Cripto ? QByteArray::fromHex("2AA8") : QByteArray(2, '\0');
}

std::unique_ptr<TVexa> MontarVexa(const LinhaBanco& linha, const LinhaBanco& configs,
                                  AccessDatabase& dm) {
    auto vexa = std::make_unique<TVexa>();
    TVexa& T = *vexa;
    TConfiguracao& C = T.Configuracao;
    const int acionamento1 = inteiro(linha, "ACIONAMENTOLEITOR1");

    T.Catraca = !(acionamento1 == 0 || acionamento1 == Acionamento_Torniquete ||
                  acionamento1 == Acionamento_Coletor2);
    T.Urna = simNao(linha, "UTILIZA_COFRE_COLETOR") && acionamento1 != 0;
    T.QtdDigitos = inteiro(linha, "DIGITOSCRACHA");
    T.HabilitaTeclado = simNao(linha, "HAB_TECLADO");
    T.AcionamentoIndex = acionamento1;
    T.OptDireita = !simNao(linha, "LIBERAR_INVERTIDO");
    T.ListaOFF = false;
    T.HabilitarSensores = false;
    T.AutoOn = simNao(linha, "KORVEL_TATU");
    T.CapturaContinua = simNao(configs, "CAPTURA_CONTINUA");
    T.DoisLeitores = inteiro(linha, "FUNCAOLEITOR2") > 0;
    T.CountTentativasEnvioComando = 0;
    T.PadraoCartao = inteiro(linha, "MODELOLEITOR");
    T.tempoAguardaComando = agoraTick();
    T.Numero = inteiro(linha, "CODTERMINAL");
    changeState(T, {.EstadoAtual = ESTADO_ESPERA, .EstadoProximo = ESTADO_CONECTAR});
    T.Biometrico = texto(linha, "MODELOTERMINAL").toUpper().contains(QLatin1String("BIO"));
    if (T.AutoOn) T.Biometrico = false;
    const int digitais = inteiro(linha, "QTDE_DIGITAIS_KORVEL");
    T.QTD_TEMPLATES = digitais == 0 ? 2 : digitais;
    const QString master = texto(linha, "CRACHA_MASTER");
    T.CartaoMaster = !master.isEmpty();
    if (T.CartaoMaster) T.NumeroMasterDecimal = master;
    const bool cripto = simNao(linha, "BARRAS_CRIPTO");
    T.DigitosVariaveis = VerificarDigitosVariaveis(T.PadraoCartao, cripto);
    T.ValorLeitor1 = inteiro(linha, "FUNCAOLEITOR1");
    T.ValorLeitor2 = inteiro(linha, "FUNCAOLEITOR2");
    C.TempoAcionamento1 = byteDe(inteiro(linha, "TEMPO_ACIONAMENTO"));
    C.TempoAcionamento2 = byteDe(inteiro(linha, "TEMPO_ACIONAMENTO2"));
    if (cripto) C.CriptografiaTLM = 2;
    T.MensagemPadrao = QStringLiteral("On-Line");
    T.setMensagemPadraoOn(QStringLiteral("On-Line"));
    T.setMensagemPadraoOff(QStringLiteral("Off-Line"));
    const QString msgOn = texto(linha, "MENSAGEM_ON");
    const QString msgOff = texto(linha, "MENSAGEM_OFF");
    if (!msgOn.isEmpty()) T.setMensagemPadraoOn(msgOn);
    if (!msgOff.isEmpty()) T.setMensagemPadraoOff(msgOff);
    T.DadosAcesso.SentidoOperacao = texto(linha, "SENTIDO_OPERACAO");
    T.DadosAcesso.LiberaInvertido = simNao(linha, "LIBERAR_INVERTIDO");
    C.ReconhecimentoBiometrico = 0;
    if (texto(linha, "OPERACAO_BIO") == QLatin1String("1:1")) {
        T.Verificacao = 1;
        T.Identificacao = 0;
    } else {
        T.Verificacao = 0;
        T.Identificacao = 1;
    }
    const bool dedutivo = simNao(linha, "ACESSO_DEDUTIVO");
    C.AcessoDedutivo = dedutivo;
    T.DedutivoOffLine = dedutivo && simNao(linha, "DEDUTIVO_OFF_LINE") &&
                        (acionamento1 == 0 || acionamento1 == Acionamento_Coletor2);
    T.TipoBio = inteiro(linha, "TIPO_BIOMETRIA");
    T.ListaOFF = simNao(linha, "HAB_LISTA_OFF");
    T.ListCartoes.clear();
    if (T.ListaOFF) T.ListCartoes = dm.SelecionarUsuariosOFF(T.Numero, true);
    if (T.TipoBio == 1) T.QTD_TEMPLATES = 2;
    if (configs.contains(QStringLiteral("EXIBE_MONITOR_ANTES_GIRO")))
        T.ExibeMonitorAntesGiro = simNao(configs, "EXIBE_MONITOR_ANTES_GIRO");
    T.Software = texto(linha, "SOFTWARE");
    if (T.AcionamentoIndex == Acionamento_Coletor2) {
        T.VexaAcesso2 = true;
        C.CapacidadeFila = byteDe(inteiro(linha, "HAB_WEBSERVER"));
        C.LogicaRele = byteDe(inteiro(linha, "SENSOR_PORTA_OFF"));
        C.DesabilitaBip = byteDe(inteiro(linha, "DES_BUZZER"));
        C.BotaoExterno = byteDe(inteiro(linha, "BOTAO_EXT_OFF"));
        T.AcionamentoIndex = 0;
    }
    return vexa;
}

TVexa* AdicionarVexa(TListaDeVexas& roster, const LinhaBanco& linha, const LinhaBanco& configs,
                     AccessDatabase& dm, UserInterface& ui) {
    std::unique_ptr<TVexa> vexa = MontarVexa(linha, configs, dm);
    if (roster.ExisteVexa(*vexa)) {
        ui.Aviso(QStringLiteral("Este Vexa já foi adicionado!"));
        return nullptr;
    }
    return roster.Adicionar(std::move(vexa));
}

}  // namespace zelvar
