/*
 * Flattens a terminal's settings into the fixed byte block sent to it, one field per position.
 * Positions come from the ConfigByte constants, so the order of the assignments does not matter.
 * Values are copied as they stand, without range checks, so whoever fills the fields must have
 * settled them before this runs.
 */
#include "model/configuracao.h"

#include <algorithm>

namespace zelvar {

ConfigBlock TConfiguracao::getbuffer() const {
    namespace B = ConfigByte;
    // The empty braces zero the whole block, so a position that no line below writes goes out as 0
    // rather than as stray memory.
    ConfigBlock b{};
    b[B::ModoOperacao] = ModoOperacao;
    b[B::HabilitaTeclado] = HabilitaTeclado;
    b[B::Acionamento1] = Acionamento1;
    b[B::Acionamento2] = Acionamento2;
    b[B::TempoAcionamento1] = TempoAcionamento1;
    b[B::TempoAcionamento2] = TempoAcionamento2;
    b[B::TipoLeitor] = TipoLeitor;
    b[B::OperacaoLeitor1] = OperacaoLeitor1;
    b[B::OperacaoLeitor2] = OperacaoLeitor2;
    b[B::EmpresaMenosSignificativo] = EmpresaMenosSignificativo;
    b[B::EmpresaMaisSignificativo] = EmpresaMaisSignificativo;
    b[B::NivelControleAcesso] = NivelControleAcesso;
    b[B::UtilizaSenhaCOntroleAcesso] = UtilizaSenhaCOntroleAcesso;
    b[B::TipoDeLista] = TipoDeLista;
    b[B::QuantidadeDeDigitosCartao] = QuantidadeDeDigitosCartao;
    b[B::CapacidadeFila] = CapacidadeFila;
    b[B::RevistaAleatoria] = RevistaAleatoria;
    b[B::RegistraAcessoNegado] = RegistraAcessoNegado;
    b[B::CartaoMasterLiberaAcesso] = CartaoMasterLiberaAcesso;
    b[B::LogicaRele] = LogicaRele;
    b[B::BloqueioAutomatico] = BloqueioAutomatico;
    b[B::TecladoEcoaAsterisco] = TecladoEcoaAsterisco;
    b[B::DefinirFuncaoDefaultLeitoresProximidade] = DefinirFuncaoDefaultLeitoresProximidade;
    // The one field wider than a byte: its seven BCD bytes fill B::CartaoMaster to B::CartaoMaster
    // + 6, in the order they are held, so no other index may fall in that range.
    std::copy(CartaoMaster.begin(), CartaoMaster.end(), b.begin() + B::CartaoMaster);
    b[B::PictogramasCatracaClassica] = PictogramasCatracaClassica;
    b[B::DesabilitaBip] = DesabilitaBip;
    b[B::EventoSensor1] = EventoSensor1;
    b[B::EventoSensor2] = EventoSensor2;
    b[B::EventoSensor3] = EventoSensor3;
    b[B::TempoEventoSensor1] = TempoEventoSensor1;
    b[B::TempoEventoSensor2] = TempoEventoSensor2;
    b[B::TempoEventoSensor3] = TempoEventoSensor3;
    b[B::PermiteCadastramentoBio] = PermiteCadastramentoBio;
    b[B::DadosOnlineDataHora] = DadosOnlineDataHora;
    b[B::DigitosVariaveis0] = DigitosVariaveis0;
    b[B::DigitosVariaveis1] = DigitosVariaveis1;
    b[B::Configurar2LeitoresWiegand] = Configurar2LeitoresWiegand;
    b[B::FuncaoDefaultSensorBio] = FuncaoDefaultSensorBio;
    b[B::BotaoExterno] = BotaoExterno;
    b[B::CriptografiaTLM] = CriptografiaTLM;
    b[B::ReconhecimentoBiometrico] = ReconhecimentoBiometrico;
    b[B::HabilitaBioVariavel] = HabilitaBioVariavel;
    // AcessoDedutivo is left out on purpose, as it has no position in the block. A new setting
    // needs both an index in ConfigByte and a line above, or it stays 0.
    return b;
}

}  // namespace zelvar
