/*
 * Checks how a terminal's settings become the 50-byte configuration record it is sent. The larger
 * tests fill a TVexa and run MontarConfiguracaoVexa, which works in place: it writes
 * v.Configuracao and also settles fields of v itself, such as Catraca and the reader values. The
 * outcome is then read from the fields or from the bytes of buffer100(). Reader directions and
 * master card numbers have functions of their own, which are also tested directly. Assembly keeps
 * some earlier values, so tests seed fields with recognisable numbers first, to tell a value left
 * alone from one written.
 */
#include "model/montar_configuracao.h"
#include "model/vexa.h"
#include "protocol/utils.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

// fromHex skips characters that are not hex digits, so expected bytes can be spaced for reading. A
// mistyped letter would silently shorten the result, which is why long expectations have their
// size asserted.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

TEST(ConfigBlock, FreshRecordIsAllZeros) {
    const TConfiguracao c;
    // The record is 50 bytes long, whatever the number in the method's name suggests, and no
    // serialised field has a default other than zero.
    EXPECT_EQ(c.buffer100(), QByteArray(50, '\0'));
}

// A turnstile with urn and two readers released inverted, Wiegand cards of 14 digits,
// keypad, master card, offline list, variable digits, biometric firmware 5, and the four
// per-model options of terminal setup.
TEST(ConfigBlock, FullyDescribedTerminalByteForByte) {
    TVexa v;
    TConfiguracao& c = v.Configuracao;
    c.TempoAcionamento1 = 5;
    c.TempoAcionamento2 = 3;
    c.CriptografiaTLM = 2;
    c.CapacidadeFila = 1;
    c.LogicaRele = 1;
    c.DesabilitaBip = 1;
    c.BotaoExterno = 1;
    c.AcessoDedutivo = true;
    v.AcionamentoIndex = Acionamento_Catraca_Entrada_E_Saida;
    v.Urna = true;
    v.DoisLeitores = true;
    v.OptDireita = false;
    v.PadraoCartao = TpLeitor_WIEGAND;
    // Written as 0e at byte 14. It is also the largest digit count in these tests that still sets
    // the date-time flag.
    v.QtdDigitos = 14;
    v.HabilitaTeclado = true;
    v.ValorLeitor1 = 3;
    // Seeded with 3 and 3 so that the change to 4 and 2, written at bytes 7 and 8, shows.
    v.ValorLeitor2 = 3;
    v.CartaoMaster = true;
    // Seventeen digits, but the field has seven bytes of two digits each: the first 14 go to bytes
    // 25 to 31 and the final 567 is dropped.
    v.NumeroMasterDecimal = QStringLiteral("12345678901234567");
    v.ListaOFF = true;
    v.DigitosVariaveis = hex("050a");
    v.VersaoVexa.Biometrico = 1;
    v.VersaoVexa.VersaoFirmwareSuperior = 5;

    ASSERT_TRUE(MontarConfiguracaoVexa(MODO_ON_LINE, v));

    const QByteArray expected =
        hex("01 01 01 03 05 03 03 04 02 00"  //  0: mode, keypad, relays, times, reader, directions
            "00 00 00 01 0e 01 00 01 00 01"  // 10: list, digits, queue, refused logged, relay logic
            "00 00 00 00 0c 12 34 56 78 90"  // 20: proximity both ways, master card...
            "12 34 00 01 00 00 00 00 00 00"  // 30: ...master card, buzzer off, sensors
            "00 01 05 0a 01 0a 01 02 00 01");  // 40: date-time, variable digits, two readers, bio
    ASSERT_EQ(expected.size(), 50);
    // Compared as spaced hex text so that a failure shows which byte differs.
    EXPECT_EQ(c.buffer100().toHex(' '), expected.toHex(' '));
    // Serialising must not change the record, so a second call gives the same bytes.
    EXPECT_EQ(c.buffer100(), c.buffer100());
    // Assembly settles the terminal's own settings too.
    EXPECT_TRUE(v.Catraca);
    // Two readers, inverted, with an urn: the same combination as the third row of
    // ReaderDirections.
    EXPECT_EQ(v.ValorLeitor1, 4);
    EXPECT_EQ(v.ValorLeitor2, 2);
}

TEST(ConfigAssembly, RelayModes) {
    constexpr int U = 99;  // a relay value assembly must leave alone
    // Modes 2 and 3 mirror each other, as do 6 and 7: inverting one gives the values of the other.
    // Mode 2 gives relay 2 and proximity 10 when normal, relay 3 and proximity 11 when inverted,
    // just as mode 3 does when normal. Mode 42 stands for an unknown mode, which still assembles
    // but leaves the relays untouched.
    struct Case {
        int modo;
        bool doisLeitores, normal, urna, sensores;
        // Expected bytes 2, 3 and 5. The relays start at U and the time at 7, so a 0 means
        // assembly cleared the value: mode 1 gives 1, 3, 7 with an urn and 1, 0, 0 without.
        int acion1, acion2, tempo2;
        // Expected bytes 34 to 38. Mode 0 with sensors on sets the first three to 1, mode 4 with
        // sensors on keeps zeros, and mode 11 fills all five without the sensor setting.
        int ev1, ev2, ev3, tev1, tev2;
        int proximidade;
        // An output of assembly, not an input: false for modes 0, 11 and 12, true for the others
        // in the table.
        bool catraca;
    } cases[] = {
        {0, true, true, false, true, 2, 3, 7, 1, 1, 1, 0, 0, 11, false},
        {0, false, false, false, false, 1, 0, 7, 0, 0, 0, 0, 0, 10, false},
        {1, false, true, true, false, 1, 3, 7, 0, 0, 0, 0, 0, 12, true},
        {1, false, true, false, false, 1, 0, 0, 0, 0, 0, 0, 0, 12, true},
        {2, false, true, false, false, 2, 0, 0, 0, 0, 0, 0, 0, 10, true},
        {2, false, false, false, false, 3, 0, 0, 0, 0, 0, 0, 0, 11, true},
        {3, false, true, false, false, 3, 0, 0, 0, 0, 0, 0, 0, 11, true},
        {3, false, false, false, false, 2, 0, 0, 0, 0, 0, 0, 0, 10, true},
        {4, false, true, false, true, U, U, 7, 0, 0, 0, 0, 0, 11, true},
        {5, false, false, false, false, U, U, 7, 0, 0, 0, 0, 0, 10, true},
        {6, false, true, false, false, 6, 0, 0, 0, 0, 0, 0, 0, 10, true},
        {6, false, false, false, false, 7, 0, 0, 0, 0, 0, 0, 0, 11, true},
        {7, false, true, false, false, 7, 0, 0, 0, 0, 0, 0, 0, 11, true},
        {7, false, false, false, false, 6, 0, 0, 0, 0, 0, 0, 0, 10, true},
        {8, false, false, false, false, 8, 0, 0, 0, 0, 0, 0, 0, 12, true},
        {9, false, true, true, false, 1, 3, 7, 0, 0, 0, 0, 0, 12, true},
        {9, false, true, false, false, 9, 0, 0, 0, 0, 0, 0, 0, 12, true},
        {10, false, true, false, false, 1, 3, 7, 0, 0, 0, 0, 0, 11, true},
        {11, false, true, false, false, 0, 0, 0, 1, 3, 1, 1, 1, 11, false},
        {12, false, false, false, false, 1, 3, 7, 0, 0, 0, 0, 0, 10, false},
        {42, false, true, false, false, U, U, 7, 0, 0, 0, 0, 0, 11, true},
    };
    for (const Case& k : cases) {
        // A new object for each row, since values kept from one mode would leak into the next.
        TVexa v;
        v.AcionamentoIndex = k.modo;
        v.DoisLeitores = k.doisLeitores;
        v.OptDireita = k.normal;
        v.Urna = k.urna;
        v.HabilitarSensores = k.sensores;
        v.Configuracao.Acionamento1 = U;
        v.Configuracao.Acionamento2 = U;
        v.Configuracao.TempoAcionamento2 = 7;
        ASSERT_TRUE(MontarConfiguracaoVexa(MODO_OFF_LINE, v));
        const QByteArray b = v.Configuracao.buffer100();
        // Goes through quint8 because char may be signed, and a byte above 127 would then read as
        // negative.
        const auto at = [&b](int i) { return int(quint8(b[i])); };
        const std::string tag = "mode " + std::to_string(k.modo) +
                                (k.normal ? " normal" : " inverted") + (k.urna ? " urn" : "") +
                                (k.doisLeitores ? " two readers" : "");
        EXPECT_EQ(at(2), k.acion1) << tag;
        EXPECT_EQ(at(3), k.acion2) << tag;
        EXPECT_EQ(at(5), k.tempo2) << tag;
        EXPECT_EQ(at(34), k.ev1) << tag;
        EXPECT_EQ(at(35), k.ev2) << tag;
        EXPECT_EQ(at(36), k.ev3) << tag;
        EXPECT_EQ(at(37), k.tev1) << tag;
        EXPECT_EQ(at(38), k.tev2) << tag;
        EXPECT_EQ(at(24), k.proximidade) << tag;
        EXPECT_EQ(v.Catraca, k.catraca) << tag;
    }
}

TEST(ConfigAssembly, ReaderDirections) {
    struct Case {
        bool catraca, doisLeitores, normal, urna;
        int leitor1, leitor2;
    } cases[] = {
        {false, true, false, true, 1, 1},  // not a turnstile: untouched
        {true, true, true, true, 1, 2},   {true, true, false, true, 4, 2},
        {true, true, false, false, 2, 1}, {true, false, true, false, 3, 1},
        {true, false, false, true, 2, 0},
    };
    for (const Case& k : cases) {
        TVexa v;
        // Set by hand here, whereas full assembly derives it from the mode.
        v.Catraca = k.catraca;
        v.DoisLeitores = k.doisLeitores;
        v.OptDireita = k.normal;
        v.Urna = k.urna;
        v.ValorLeitor1 = 1;
        v.ValorLeitor2 = 1;
        DefineValoresParaConfigurarLeitores(v);
        EXPECT_EQ(v.ValorLeitor1, k.leitor1);
        EXPECT_EQ(v.ValorLeitor2, k.leitor2);
    }
}

TEST(ConfigAssembly, MasterCardNumbers) {
    using B = std::array<quint8, 7>;
    // Two digits go into each byte, so 14 digits fit and the excess is cut from the right.
    EXPECT_EQ(ConverterNumeroMaster("12345678901234567"),
              (B{0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}));
    // A short number is padded with zeros on the left: 987 ends as 09 87.
    EXPECT_EQ(ConverterNumeroMaster("987"), (B{0, 0, 0, 0, 0, 0x09, 0x87}));
    EXPECT_EQ(ConverterNumeroMaster(""), B{});
    EXPECT_THROW(ConverterNumeroMaster("12A4"), ConversionError);
    // A sign is refused too, although a general number parser would accept it.
    EXPECT_THROW(ConverterNumeroMaster("+1"), ConversionError);
}

// A master card that is not a number is left out and given back for the caller to
// report; the rest of the configuration is assembled as usual.
TEST(ConfigAssembly, BadMasterCardIsLeftOutAndTheLaterFieldsAreSet) {
    TVexa v;
    v.AcionamentoIndex = Acionamento_Catraca_Entrada;
    v.OptDireita = true;
    v.QtdDigitos = 12;
    v.CartaoMaster = true;
    v.NumeroMasterDecimal = QStringLiteral("12A4");
    v.ListaOFF = true;
    // Old card bytes, to prove that a bad number clears the field rather than leaving the previous
    // card in the record.
    v.Configuracao.CartaoMaster = {1, 2, 3, 4, 5, 6, 7};

    QString invalido;
    EXPECT_TRUE(MontarConfiguracaoVexa(MODO_ON_LINE, v, &invalido));
    EXPECT_EQ(invalido, QStringLiteral("12A4"));
    // A reference, so the checks after the second assembly see the new values through it.
    const TConfiguracao& c = v.Configuracao;
    EXPECT_EQ(c.ModoOperacao, MODO_ON_LINE);
    EXPECT_EQ(c.Acionamento1, FncAcionamento_ACIONA_REGISTRO_ENTRADA);
    EXPECT_EQ(c.DadosOnlineDataHora, 1);
    EXPECT_EQ(c.CartaoMaster, (std::array<quint8, 7>{}));
    EXPECT_EQ(c.TipoDeLista, TPListaAcesso::CARTAO_N_CADASTRADO_SEM_ACESSO);

    // A good card afterwards: nothing given back.
    v.NumeroMasterDecimal = QStringLiteral("987");
    EXPECT_TRUE(MontarConfiguracaoVexa(MODO_ON_LINE, v, &invalido));
    // The second call must empty the text left by the first, or the caller would report a good
    // card as bad.
    EXPECT_TRUE(invalido.isEmpty());
    EXPECT_EQ(c.CartaoMaster, (std::array<quint8, 7>{0, 0, 0, 0, 0, 0x09, 0x87}));
}

TEST(ConfigAssembly, ConditionalFieldsKeepEarlierValues) {
    // The date-time flag depends on the digit count: 14 sets it, 15 does not. The biometric fields
    // need the biometric flag, so firmware 6 without it leaves both at 0; with it, firmware 4 sets
    // the sensor function to 10 and firmware 5 also turns on the variable option.
    struct Case {
        const char* name;
        int digitos, biometrico, firmware;
        int dataHora, sensorBio, bioVariavel;
    } cases[] = {
        {"15 digits keep the date-time flag", 15, 0, 6, 0, 0, 0},
        {"14 digits", 14, 0, 6, 1, 0, 0},
        {"biometric firmware 4", 16, 1, 4, 0, 10, 0},
        {"biometric firmware 5", 16, 1, 5, 0, 10, 1},
    };
    for (const Case& k : cases) {
        TVexa v;
        v.QtdDigitos = k.digitos;
        v.VersaoVexa.Biometrico = k.biometrico;
        v.VersaoVexa.VersaoFirmwareSuperior = k.firmware;
        ASSERT_TRUE(MontarConfiguracaoVexa(MODO_OFF_LINE, v)) << k.name;
        EXPECT_EQ(v.Configuracao.DadosOnlineDataHora, k.dataHora) << k.name;
        EXPECT_EQ(v.Configuracao.FuncaoDefaultSensorBio, k.sensorBio) << k.name;
        EXPECT_EQ(v.Configuracao.HabilitaBioVariavel, k.bioVariavel) << k.name;
        EXPECT_EQ(v.Configuracao.QuantidadeDeDigitosCartao, k.digitos) << k.name;
        // No master card was asked for, so its bytes stay zero.
        EXPECT_EQ(v.Configuracao.CartaoMaster, (std::array<quint8, 7>{})) << k.name;
    }
}

}  // namespace
}  // namespace zelvar
