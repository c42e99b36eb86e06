/*
 * Gives the 50-byte offline configuration a name for each position and turns the finished block
 * into a byte array for sending. A sender fills a ConfigBlock through the ConfigByte indexes and
 * then calls toByteArray. The positions are the wire layout, so renumbering one moves its setting
 * to another place in the block. A block declared without an initialiser holds indeterminate
 * bytes, so start it with {} to have unset positions go out as zero.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstddef>

namespace zelvar {

// The offline configuration a terminal receives with the configuration command: one
// byte per setting, no multi-byte numbers.
using ConfigBlock = std::array<quint8, 50>;

// Positions of the settings inside the block. 21 and 22 carry nothing; the external
// button (46) sits before the last three settings.
namespace ConfigByte {
inline constexpr std::size_t ModoOperacao = 0;
inline constexpr std::size_t HabilitaTeclado = 1;
inline constexpr std::size_t Acionamento1 = 2;
inline constexpr std::size_t Acionamento2 = 3;
inline constexpr std::size_t TempoAcionamento1 = 4;
inline constexpr std::size_t TempoAcionamento2 = 5;
inline constexpr std::size_t TipoLeitor = 6;
inline constexpr std::size_t OperacaoLeitor1 = 7;
inline constexpr std::size_t OperacaoLeitor2 = 8;
// The company number is split over two positions, low byte first: 300 would be 44 here and 1 in
// the next.
inline constexpr std::size_t EmpresaMenosSignificativo = 9;
inline constexpr std::size_t EmpresaMaisSignificativo = 10;
inline constexpr std::size_t NivelControleAcesso = 11;
inline constexpr std::size_t UtilizaSenhaCOntroleAcesso = 12;
inline constexpr std::size_t TipoDeLista = 13;
inline constexpr std::size_t QuantidadeDeDigitosCartao = 14;
inline constexpr std::size_t CapacidadeFila = 15;
inline constexpr std::size_t RevistaAleatoria = 16;
inline constexpr std::size_t RegistraAcessoNegado = 17;
inline constexpr std::size_t CartaoMasterLiberaAcesso = 18;
inline constexpr std::size_t LogicaRele = 19;
inline constexpr std::size_t BloqueioAutomatico = 20;
inline constexpr std::size_t TecladoEcoaAsterisco = 23;
inline constexpr std::size_t DefinirFuncaoDefaultLeitoresProximidade = 24;
// Fills positions 25 to 31, which is why the next setting starts at 32.
inline constexpr std::size_t CartaoMaster = 25;  // 7 bytes, packed BCD
inline constexpr std::size_t PictogramasCatracaClassica = 32;
inline constexpr std::size_t DesabilitaBip = 33;
inline constexpr std::size_t EventoSensor1 = 34;
inline constexpr std::size_t EventoSensor2 = 35;
inline constexpr std::size_t EventoSensor3 = 36;
inline constexpr std::size_t TempoEventoSensor1 = 37;
inline constexpr std::size_t TempoEventoSensor2 = 38;
inline constexpr std::size_t TempoEventoSensor3 = 39;
inline constexpr std::size_t PermiteCadastramentoBio = 40;
inline constexpr std::size_t DadosOnlineDataHora = 41;
inline constexpr std::size_t DigitosVariaveis0 = 42;
inline constexpr std::size_t DigitosVariaveis1 = 43;
inline constexpr std::size_t Configurar2LeitoresWiegand = 44;
inline constexpr std::size_t FuncaoDefaultSensorBio = 45;
inline constexpr std::size_t BotaoExterno = 46;
inline constexpr std::size_t CriptografiaTLM = 47;
inline constexpr std::size_t ReconhecimentoBiometrico = 48;
// Last valid index; a further setting would need a larger ConfigBlock.
inline constexpr std::size_t HabilitaBioVariavel = 49;
}  // namespace ConfigByte

// Copies the bytes with an explicit length, so zero settings do not end the array early and the
// result outlives the block.
inline QByteArray toByteArray(const ConfigBlock& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

}  // namespace zelvar
