#include "model/montar_configuracao.h"

#include <algorithm>

#include "common/log_categories.h"
#include "common/text_helpers.h"
#include "model/vexa.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar {

// Picks the relay functions from AcionamentoIndex, refined by the readers, the urn and the release
// direction. TempoAcionamento1 is never touched, and TempoAcionamento2 is only ever zeroed, so the
// times must already be in the record.
void ConfigurarAcionamento(TVexa& v) {
    TConfiguracao& c = v.Configuracao;
    // With OptDireita set, entry and exit keep their meaning; without it the one-way modes swap
    // them. For example, Acionamento_Catraca_Entrada then drives relay 1 on exit records.
    const bool normal = v.OptDireita;
    // Modes that drive one relay only switch the second off and zero its time.
    auto somenteRele1 = [&c](quint8 funcao) {
        c.Acionamento1 = funcao;
        c.Acionamento2 = FncAcionamento_NAO_UTILIZADO;
        c.TempoAcionamento2 = 0;
    };
    switch (v.AcionamentoIndex) {
        case Acionamento_Coletor:
            // Two readers give each direction its own relay, entry on 1 and exit on 2. With a
            // single reader, relay 1 answers to both directions.
            c.Acionamento1 = v.DoisLeitores ? FncAcionamento_ACIONA_REGISTRO_ENTRADA
                                            : FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA;
            c.Acionamento2 = v.DoisLeitores ? FncAcionamento_ACIONA_REGISTRO_SAIDA
                                            : FncAcionamento_NAO_UTILIZADO;
            if (v.HabilitarSensores) {
                c.EventoSensor1 = 1;
                c.EventoSensor2 = 1;
                c.EventoSensor3 = 1;
            }
            break;
        case Acionamento_Catraca_Entrada_E_Saida:
            c.Acionamento1 = FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA;
            // The second relay is used only when there is an urn; otherwise its time is cleared
            // along with its function.
            c.Acionamento2 =
                v.Urna ? FncAcionamento_ACIONA_REGISTRO_SAIDA : FncAcionamento_NAO_UTILIZADO;
            if (!v.Urna) c.TempoAcionamento2 = 0;
            break;
        case Acionamento_Catraca_Entrada:
            somenteRele1(normal ? FncAcionamento_ACIONA_REGISTRO_ENTRADA
                                : FncAcionamento_ACIONA_REGISTRO_SAIDA);
            break;
        case Acionamento_Catraca_Saida:
            somenteRele1(normal ? FncAcionamento_ACIONA_REGISTRO_SAIDA
                                : FncAcionamento_ACIONA_REGISTRO_ENTRADA);
            break;
        case Acionamento_Catraca_Saida_Liberada:
            somenteRele1(normal ? FncAcionamento_CATRACA_SAIDA_LIBERADA
                                : FncAcionamento_CATRACA_ENTRADA_LIBERADA);
            break;
        case Acionamento_Catraca_Entrada_Liberada:
            somenteRele1(normal ? FncAcionamento_CATRACA_ENTRADA_LIBERADA
                                : FncAcionamento_CATRACA_SAIDA_LIBERADA);
            break;
        case Acionamento_Catraca_Liberada_2_Sentidos:
            somenteRele1(FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS);
            break;
        case Acionamento_Catraca_Sentido_Giro:
            c.Acionamento1 = v.Urna
                                 ? FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA
                                 : FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS_MARCACAO_REGISTRO;
            c.Acionamento2 =
                v.Urna ? FncAcionamento_ACIONA_REGISTRO_SAIDA : FncAcionamento_NAO_UTILIZADO;
            if (!v.Urna) c.TempoAcionamento2 = 0;
            break;
        case Acionamento_Catraca_Urna:
        case Acionamento_Torniquete:
            c.Acionamento1 = FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA;
            c.Acionamento2 = FncAcionamento_ACIONA_REGISTRO_SAIDA;
            break;
        case Acionamento_Cancela:
            // The barrier mode drives neither relay by function: this call puts relay 1 on unused
            // too, and the sensor events below carry the mode's settings.
            somenteRele1(FncAcionamento_NAO_UTILIZADO);
            c.EventoSensor1 = 1;
            c.EventoSensor2 = 3;
            c.EventoSensor3 = 1;
            c.TempoEventoSensor1 = 1;
            c.TempoEventoSensor2 = 1;
            break;
        default:  // siren, inspection and unknown modes leave the relays as they are
            break;
    }
}

void ConfigurarPadraoCartao(TVexa& v) {
    // Only the listed standards are copied, which also keeps the narrowing cast within known
    // values. For any other standard TipoLeitor stays as it was.
    switch (v.PadraoCartao) {
        case TpLeitor_CODIGO_DE_BARRAS:
        case TpLeitor_MAGNETICO:
        case TpLeitor_PROXIMIDADE_ABATRACK2:
        case TpLeitor_WIEGAND:
        case TpLeitor_PROXIMIDADE_SMART_CARD_SERIAL:
        case TpLeitor_WIEGAND_FC_SEM_ZERO:
            v.Configuracao.TipoLeitor = static_cast<quint8>(v.PadraoCartao);
            break;
        default:
            break;
    }
}

// Chooses the direction the proximity readers assume. Modes that register passages both ways or
// leave both ways free get both directions; the rest get one, swapped when OptDireita is off.
void DefinirDefaultProximidade(TVexa& v) {
    quint8& d = v.Configuracao.DefinirFuncaoDefaultLeitoresProximidade;
    switch (v.AcionamentoIndex) {
        case Acionamento_Catraca_Entrada_E_Saida:
        case Acionamento_Catraca_Liberada_2_Sentidos:
        case Acionamento_Catraca_Sentido_Giro:
            d = DefSenBIO_DOIS_SENTIDOS;
            break;
        case Acionamento_Catraca_Entrada:
        // With the exit free, entry is the side left to control, so this mode shares the default
        // of the entry-only one. The free-entry mode falls to the default branch for the mirrored
        // reason.
        case Acionamento_Catraca_Saida_Liberada:
            d = v.OptDireita ? DefSenBIO_ENTRADA : DefSenBIO_SAIDA;
            break;
        default:
            d = v.OptDireita ? DefSenBIO_SAIDA : DefSenBIO_ENTRADA;
            break;
    }
}

// Works only on turnstiles, so Catraca must be settled before the call. OptDireita is tested
// before Urna and therefore outranks it when there are two readers. With OptDireita on, just one
// of the two values is written and the other keeps its setup value.
void DefineValoresParaConfigurarLeitores(TVexa& v) {
    if (!v.Catraca) return;
    if (v.DoisLeitores) {
        if (v.OptDireita) {
            v.ValorLeitor2 = 2;
        } else if (v.Urna) {
            v.ValorLeitor1 = 4;
            v.ValorLeitor2 = 2;
        } else {
            v.ValorLeitor1 = 2;
            v.ValorLeitor2 = 1;
        }
    } else if (v.OptDireita) {
        v.ValorLeitor1 = 3;
    } else {
        v.ValorLeitor1 = 2;
        v.ValorLeitor2 = 0;
    }
}

std::array<quint8, 7> ConverterNumeroMaster(const QString& NumMaster) {
    // Cutting before padding yields 14 characters, so the loop below can read seven pairs.
    // "1234567" becomes "00000001234567" and then the bytes 00 00 00 01 23 45 67 in hexadecimal.
    const QString digitos = LPad(CortaString(NumMaster, 14), 14, QStringLiteral("0"), true);
    // The explicit 0 to 9 range rejects signs, spaces and digits of other scripts, so toInt()
    // below cannot fail on a pair.
    if (!std::all_of(digitos.begin(), digitos.end(),
                     [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); })) {
        throw ConversionError("'" + NumMaster.toStdString() + "' is not a valid master card");
    }
    std::array<quint8, 7> r{};
    for (int k = 0; k < 7; ++k) {
        r[k] = static_cast<quint8>(IntegerToBCD(digitos.mid(2 * k, 2).toInt()));
    }
    return r;
}

bool MontarConfiguracaoVexa(quint8 modo, TVexa& VexaLocal, QString* masterInvalido) {
    TVexa& v = VexaLocal;
    if (masterInvalido) masterInvalido->clear();
    TConfiguracao& c = v.Configuracao;
    try {
        c.ModoOperacao = modo;
        ConfigurarAcionamento(v);
        if (v.AcionamentoIndex != Acionamento_Coletor &&
            v.AcionamentoIndex != Acionamento_Cancela &&
            v.AcionamentoIndex != Acionamento_Torniquete) {
            v.Catraca = true;
        }
        ConfigurarPadraoCartao(v);
        c.QuantidadeDeDigitosCartao = static_cast<quint8>(v.QtdDigitos);
        c.HabilitaTeclado = v.HabilitaTeclado ? EntradasOff_ACEITA_DADOS_TECLADO
                                              : EntradasOff_NAO_ACEITA_DADOS_TECLADO;
        DefineValoresParaConfigurarLeitores(v);
        c.OperacaoLeitor1 = static_cast<quint8>(v.ValorLeitor1);
        c.OperacaoLeitor2 = static_cast<quint8>(v.ValorLeitor2);
        if (v.DoisLeitores) c.Configurar2LeitoresWiegand = 1;
        c.RegistraAcessoNegado = 1;
        DefinirDefaultProximidade(v);
        if (v.VersaoVexa.Biometrico == 1) {
            if (v.VersaoVexa.VersaoFirmwareSuperior >= 5) c.HabilitaBioVariavel = 1;
            c.FuncaoDefaultSensorBio = DefSenBIO_ENTRADA;
        } else {
            c.FuncaoDefaultSensorBio = DefSenBIO_DESABILITADO;
        }
        if (v.QtdDigitos <= 14) c.DadosOnlineDataHora = 1;
        if (v.CartaoMaster) {
            c.PermiteCadastramentoBio = 0;
            try {
                c.CartaoMaster = ConverterNumeroMaster(v.NumeroMasterDecimal);
            } catch (const ConversionError&) {
                // The terminal goes without a master card; the rest of its configuration
                // (its offline list among it) must not be lost with it.
                c.CartaoMaster = {};
                if (masterInvalido) *masterInvalido = v.NumeroMasterDecimal;
            }
        } else {
            c.CartaoMaster = {};
        }
        if (v.ListaOFF) c.TipoDeLista = TPListaAcesso::CARTAO_N_CADASTRADO_SEM_ACESSO;
        if (v.DigitosVariaveis.size() >= 2) {
            c.DigitosVariaveis0 = static_cast<quint8>(v.DigitosVariaveis[0]);
            c.DigitosVariaveis1 = static_cast<quint8>(v.DigitosVariaveis[1]);
        }
        return true;
    } catch (const std::exception& e) {
        qCDebug(lcTrace).noquote()
            << QString::fromUtf8(e.what()) + QStringLiteral(" Montar Configurações");
        return false;
    }
}

}  // namespace zelvar
