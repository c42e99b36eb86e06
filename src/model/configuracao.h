#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

#include "protocol/config_block.h"
#include "protocol/constantes.h"

namespace zelvar {

// Keypad switch of the configuration block (HabilitaTeclado).
inline constexpr quint8 EntradasOff_NAO_ACEITA_DADOS_TECLADO = 0;
inline constexpr quint8 EntradasOff_ACEITA_DADOS_TECLADO = 1;

// Default direction of the proximity readers and of the fingerprint sensor.
inline constexpr quint8 DefSenBIO_DESABILITADO = 0;
inline constexpr quint8 DefSenBIO_ENTRADA = 10;
inline constexpr quint8 DefSenBIO_SAIDA = 11;
inline constexpr quint8 DefSenBIO_DOIS_SENTIDOS = 12;

// The offline configuration of one terminal. Terminal setup fills the relay times and
// the per-model options, assembly fills the rest just before each sending; getbuffer()
// turns it into the 50-byte block. Fields never written elsewhere stay 0.
class TConfiguracao {
  public:
    quint8 ModoOperacao = 0;
    quint8 HabilitaTeclado = 0;
    quint8 Acionamento1 = 0;
    quint8 Acionamento2 = 0;
    quint8 TempoAcionamento1 = 0;
    quint8 TempoAcionamento2 = 0;
    quint8 TipoLeitor = 0;
    quint8 OperacaoLeitor1 = 0;
    quint8 OperacaoLeitor2 = 0;
    quint8 EmpresaMenosSignificativo = 0;
    quint8 EmpresaMaisSignificativo = 0;
    quint8 NivelControleAcesso = 0;
    quint8 UtilizaSenhaCOntroleAcesso = 0;
    quint8 TipoDeLista = 0;
    quint8 QuantidadeDeDigitosCartao = 0;
    quint8 CapacidadeFila = 0;
    quint8 RevistaAleatoria = 0;
    quint8 RegistraAcessoNegado = 0;
    quint8 CartaoMasterLiberaAcesso = 0;
    quint8 LogicaRele = 0;
    quint8 BloqueioAutomatico = 0;
    quint8 TecladoEcoaAsterisco = 0;
    quint8 DefinirFuncaoDefaultLeitoresProximidade = 0;
    // Master card number, packed BCD, most significant pair first; zeros when none.
    std::array<quint8, 7> CartaoMaster{};
    quint8 PictogramasCatracaClassica = 0;
    quint8 DesabilitaBip = 0;
    quint8 EventoSensor1 = 0;
    quint8 EventoSensor2 = 0;
    quint8 EventoSensor3 = 0;
    quint8 TempoEventoSensor1 = 0;
    quint8 TempoEventoSensor2 = 0;
    quint8 TempoEventoSensor3 = 0;
    quint8 PermiteCadastramentoBio = 0;
    quint8 DadosOnlineDataHora = 0;
    quint8 DigitosVariaveis0 = 0;
    quint8 DigitosVariaveis1 = 0;
    quint8 Configurar2LeitoresWiegand = 0;
    quint8 FuncaoDefaultSensorBio = 0;
    quint8 CriptografiaTLM = 0;
    quint8 ReconhecimentoBiometrico = 0;
    quint8 HabilitaBioVariavel = 0;
    // Read by the access logic; not part of the block.
    bool AcessoDedutivo = false;
    quint8 BotaoExterno = 0;

    // The 50-byte block from the current field values.
    ConfigBlock getbuffer() const;
    // The same block as the byte array the link sends.
    QByteArray buffer100() const { return toByteArray(getbuffer()); }
};

}  // namespace zelvar
