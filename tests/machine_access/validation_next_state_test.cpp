/*
 * Checks which state the terminal enters after a decision, given the result, the drive type, the
 * urn and turnstile flags, the reader used and the firmware. It also checks whether the history
 * row is written at once or left pending in DadosAcesso for a later step. The table covers those
 * choices row by row through one parameterized test. The separate tests after it look at the text
 * on the display, including the personal message that can replace it.
 */
#include <gtest/gtest.h>

#include "validation_fixture.h"

namespace zelvar::test {
namespace {

// Used as a marker in the table, so no row can expect ESTADO_CONECTAR itself as its blocking
// state.
constexpr Estado kNenhum = ESTADO_CONECTAR;  // EstadoProximoBloqueio not looked at

// The state that carries the decision out, first matching row wins.
struct Saida {
    const char* nome;
    int resultado;
    int acionamento;
    bool urna;
    bool catraca;
    quint8 origem;
    int firmware;
    Estado atual;
    Estado bloqueio;
    char historico;  // 'L', 'B', or 0: nothing recorded now
};

class NextStateTest : public ::testing::TestWithParam<Saida> {};

TEST_P(NextStateTest, ChosenStateAndRecord) {
    const Saida& s = GetParam();
    Validacao t;
    t.dm.resultado = s.resultado;
    t.v.AcionamentoIndex = s.acionamento;
    t.v.Urna = s.urna;
    t.v.Catraca = s.catraca;
    t.v.VersaoVexa.VersaoFirmwareSuperior = s.firmware;
    // Zeroed so that the later comparison with Now() proves the step restarted the timer; the
    // manual clock keeps Now() the same on both sides.
    t.v.TempoInicialPingOnLine = 0;
    t.validar(Validacao::leitura(QStringLiteral("1001"), s.origem));

    EXPECT_EQ(t.v.EstadoAtual, s.atual);
    EXPECT_EQ(t.v.ListaDeBilhetesOnLine.count(), 0);
    // On the way to the urn the current and next states are set but the previous one stays at
    // polling, unlike the other outcomes, which leave the validation state as previous.
    if (s.atual == ESTADO_ENVIA_MSG_URNA) {
        EXPECT_EQ(t.v.EstadoProximo, ESTADO_ENVIA_MSG_URNA);
        EXPECT_EQ(t.v.EstadoAnterior, ESTADO_POLLING);  // left as it was
        EXPECT_EQ(t.v.TempoInicialPingOnLine, Now());
        EXPECT_EQ(t.v.CountTentativasEnvioComando, 0);
    } else {
        EXPECT_EQ(t.v.EstadoAnterior, ESTADO_VALIDAR_ACESSO);
    }
    if (s.bloqueio != kNenhum) {
        EXPECT_EQ(t.v.EstadoProximoBloqueio, s.bloqueio);
    }
    // The pending data must survive the step, since a later one builds the row from it; clearing
    // it here would lose the badge and the person.
    if (s.historico == 0) {
        EXPECT_TRUE(t.dm.historicos.isEmpty());
        // Kept for whoever records it when the card or the rotation is seen.
        EXPECT_EQ(t.v.DadosAcesso.Cracha, QStringLiteral("0000000000001001"));
        EXPECT_EQ(t.v.DadosAcesso.CodPedestre, 12);
        EXPECT_EQ(t.v.DadosAcesso.Canal_Leitor, s.origem);
    } else {
        ASSERT_EQ(t.dm.historicos.size(), 1);
        EXPECT_EQ(t.dm.historicos[0].estado, QChar(QLatin1Char(s.historico)));
        EXPECT_EQ(t.dm.historicos[0].codErro, s.resultado);
        EXPECT_TRUE(t.v.DadosAcesso.Cracha.isEmpty());  // cleared once recorded
    }
}

constexpr int kUrna = Acionamento_Coletor_Urna;
constexpr int kDoisSentidos = Acionamento_Catraca_Entrada_E_Saida;
constexpr quint8 kL1 = Origem_VIA_LEITOR1;
constexpr quint8 kL2 = Origem_VIA_LEITOR2;
constexpr quint8 kTeclado = Origem_VIA_TECLADO;

// Neighbouring rows differ in little, to show what decides. Result 29 with urn and turnstile asks
// for the card; without the turnstile the same result is a refusal, recorded 'B'. On a turnstile
// with urn, reader 2 leads to the urn and reader 1 to the rotation. A release on a turnstile takes
// the message state with firmware 5 or 6 and the short beep with 3 or 4; the plain collector beeps
// even with 6, and is recorded at once. A refusal takes the long beep with firmware 3 and the red
// light with 4 or 6.
INSTANTIATE_TEST_SUITE_P(
    Linhas, NextStateTest,
    ::testing::Values(
        // a: a collector urn takes the card of every released read, however it was read
        Saida{"a_urn_reader1", 0, kUrna, false, false, kL1, 6, ESTADO_ENVIA_MSG_URNA, kNenhum, 0},
        Saida{"a_urn_reader2", 43, kUrna, false, false, kL2, 6, ESTADO_ENVIA_MSG_URNA, kNenhum, 0},
        Saida{"a_urn_keypad", 0, kUrna, false, false, kTeclado, 6, ESTADO_ENVIA_MSG_URNA, kNenhum,
              0},
        Saida{"a_urn_finger", 0, kUrna, false, false, Origem_SENSOR_BIOMETRICO, 6,
              ESTADO_ENVIA_MSG_URNA, kNenhum, 0},
        // b: the card must go into the urn of a turnstile
        Saida{"b_deposit_card", 29, kDoisSentidos, true, true, kL1, 6, ESTADO_BLOQUEAR_ENTRADAS,
              ESTADO_ENVIO_BIP_LONG, 0},
        Saida{"b_needs_turnstile", 29, kDoisSentidos, true, false, kL1, 6,
              ESTADO_LIGAR_LED_VERMELHO, kNenhum, 'B'},
        // c: reader 2 of a turnstile with urn
        Saida{"c_reader2", 0, kDoisSentidos, true, true, kL2, 6, ESTADO_ENVIA_MSG_URNA, kNenhum, 0},
        Saida{"c_reader1_is_turnstile", 0, kDoisSentidos, true, true, kL1, 6,
              ESTADO_BLOQUEAR_ENTRADAS, ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, 0},
        // d2: released
        Saida{"d2_firmware6", 0, kDoisSentidos, false, true, kL1, 6, ESTADO_BLOQUEAR_ENTRADAS,
              ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, 0},
        Saida{"d2_result43", 43, kDoisSentidos, false, true, kL1, 5, ESTADO_BLOQUEAR_ENTRADAS,
              ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, 0},
        Saida{"d2_firmware4", 0, kDoisSentidos, false, true, kL1, 4, ESTADO_BLOQUEAR_ENTRADAS,
              ESTADO_ENVIAR_BIP_CURTO, 0},
        Saida{"d2_firmware3", 0, kDoisSentidos, false, true, kL1, 3, ESTADO_BLOQUEAR_ENTRADAS,
              ESTADO_ENVIAR_BIP_CURTO, 0},
        Saida{"d2_collector_firmware6", 0, Acionamento_Coletor, false, false, kL1, 6,
              ESTADO_BLOQUEAR_ENTRADAS, ESTADO_ENVIAR_BIP_CURTO, 'L'},
        // d3: refused
        Saida{"d3_firmware3", 2, kDoisSentidos, false, true, kL1, 3, ESTADO_ENVIO_BIP_LONG, kNenhum,
              'B'},
        Saida{"d3_firmware4", 2, kDoisSentidos, false, true, kL1, 4, ESTADO_LIGAR_LED_VERMELHO,
              kNenhum, 'B'},
        Saida{"d3_firmware6_unknown_code", 22, kDoisSentidos, false, true, kL1, 6,
              ESTADO_LIGAR_LED_VERMELHO, kNenhum, 'B'}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(NextStateTest, DepositCardShowsItsOwnMessageForHalfASecond) {
    Validacao t;
    t.dm.resultado = 29;
    // The fixture already has a turnstile, so the urn is all that result 29 still needs.
    t.v.Urna = true;
    t.validar();
    // Exactly 16 characters: the message fills the first line and no second line follows.
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("DEPOSITE  CARTAO"));
    EXPECT_DOUBLE_EQ(t.v.SegundosMensagemBloqueio, kOneSecond / 2.0);
}

TEST(NextStateTest, RefusalAndReleaseShowTheirLines) {
    Validacao t;
    t.dm.resultado = 1;
    t.validar();
    EXPECT_EQ(t.v.MensagemPadrao,
              QStringLiteral("0000000000001001") + QStringLiteral(" NAO CADASTRADO "));
    t.dm.resultado = 0;
    // The same terminal takes a second read; validar() puts it back into the validation state, so
    // the earlier refusal has no influence.
    t.validar();
    // ANA leaves 13 spaces to share out: 6 go before it and 7 after, the odd one on the right.
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("      ANA       ENTRADA LIBERADA"));
}

TEST(NextStateTest, PersonalMessageReplacesTheReleasedLinesOnly) {
    Validacao t;
    t.amb.services.personalMessages = &t.mensagem;
    // The test sets both this flag and the service pointer before it expects a personal message.
    t.amb.BASE_MENSALIDADES = true;
    // Cut at 16 and 32, each half centred.
    t.mensagem.texto = QStringLiteral("OLA ANA         MENSALIDADE VENCE AMANHA");
    t.validar();
    // The first half is already 16 characters long and stays as it is; the second is cut after
    // "MENSALIDADE VENC" and the rest is dropped.
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("OLA ANA         MENSALIDADE VENC"));
    t.mensagem.texto = QStringLiteral("OLA ANA");
    t.validar();
    // Seven characters leave 9 spaces, 4 before and 5 after, and the missing second half becomes a
    // blank line.
    EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("    OLA ANA     ") + QString(16, u' '));
    EXPECT_EQ(t.mensagem.membrosPedidos, (QList<bool>{true, true}));
    t.dm.resultado = 2;
    t.validar();
    EXPECT_EQ(t.linha(1), QStringLiteral("FORA DE HORARIO"));
    EXPECT_EQ(t.mensagem.membrosPedidos.size(), 2);  // never asked for a refusal
}

}  // namespace
}  // namespace zelvar::test
