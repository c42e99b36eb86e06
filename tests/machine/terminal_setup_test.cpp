#include <gtest/gtest.h>

#include "machine/terminal_setup.h"
#include "protocol/constantes.h"
#include "recording_database.h"
#include "ui/headless_ui.h"

namespace zelvar {
namespace {

using test::RecordingDatabase;

LinhaBanco linhaBase(int numero) {
    return {{"CODTERMINAL", numero},      {"MODELOTERMINAL", "Orbita"},
            {"ACIONAMENTOLEITOR1", 1},    {"UTILIZA_COFRE_COLETOR", "N"},
            {"MODELOLEITOR", 0},          {"QTDE_DIGITAIS_KORVEL", 3},
            {"TEMPO_ACIONAMENTO", 5},     {"TEMPO_ACIONAMENTO2", 7},
            {"OPERACAO_BIO", QVariant()}, {"SENTIDO_OPERACAO", "E"}};
}

struct Caso {
    const char* nome;
    LinhaBanco mudancas;
    std::function<void(const TVexa&)> confere;
};

class MontarVexaTest : public ::testing::TestWithParam<Caso> {};

TEST_P(MontarVexaTest, MapsTheRow) {
    LinhaBanco linha = linhaBase(4);
    for (auto it = GetParam().mudancas.cbegin(); it != GetParam().mudancas.cend(); ++it)
        linha.insert(it.key(), it.value());
    RecordingDatabase dm;
    dm.listaOff = {TUsuarioLista(QStringLiteral("123"))};
    const auto vexa = MontarVexa(linha, {{"CAPTURA_CONTINUA", "S"}}, dm);
    ASSERT_TRUE(vexa);
    EXPECT_EQ(vexa->Numero, 4);
    EXPECT_EQ(vexa->EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(vexa->EstadoProximo, ESTADO_CONECTAR);
    GetParam().confere(*vexa);
}

const Caso kCasos[] = {
    {"defaults",
     {},
     [](const TVexa& v) {
         EXPECT_TRUE(v.Catraca);
         EXPECT_FALSE(v.Urna);
         EXPECT_EQ(v.Verificacao, 0);  // null OPERACAO_BIO: identification
         EXPECT_EQ(v.Identificacao, 1);
         EXPECT_EQ(v.QTD_TEMPLATES, 3);
         EXPECT_TRUE(v.OptDireita);
         EXPECT_TRUE(v.CapturaContinua);
         EXPECT_EQ(v.DigitosVariaveis, QByteArray(2, '\0'));
         EXPECT_EQ(v.Configuracao.TempoAcionamento1, 5);
         EXPECT_EQ(v.Configuracao.TempoAcionamento2, 7);
         EXPECT_EQ(v.MensagemPadrao, QStringLiteral("On-Line"));
         EXPECT_EQ(v.MensagemPadraoOn().trimmed(), QStringLiteral("On-Line"));
         EXPECT_EQ(v.MensagemPadraoOff().trimmed(), QStringLiteral("Off-Line"));
         EXPECT_EQ(v.DadosAcesso.SentidoOperacao, QStringLiteral("E"));
         EXPECT_FALSE(v.ListaOFF);
         EXPECT_TRUE(v.ListCartoes.isEmpty());
     }},
    {"verification",
     {{"OPERACAO_BIO", "1:1"}},
     [](const TVexa& v) {
         EXPECT_EQ(v.Verificacao, 1);
         EXPECT_EQ(v.Identificacao, 0);
     }},
    {"identification_other_text",
     {{"OPERACAO_BIO", "1:N"}},
     [](const TVexa& v) { EXPECT_EQ(v.Identificacao, 1); }},
    {"collector2",
     {{"ACIONAMENTOLEITOR1", 30},
      {"HAB_WEBSERVER", 4},
      {"SENSOR_PORTA_OFF", 1},
      {"DES_BUZZER", 1},
      {"BOTAO_EXT_OFF", 2},
      {"UTILIZA_COFRE_COLETOR", "S"}},
     [](const TVexa& v) {
         EXPECT_EQ(v.AcionamentoIndex, 0);
         EXPECT_TRUE(v.VexaAcesso2);
         EXPECT_FALSE(v.Catraca);
         EXPECT_TRUE(v.Urna);
         EXPECT_EQ(v.Configuracao.CapacidadeFila, 4);
         EXPECT_EQ(v.Configuracao.LogicaRele, 1);
         EXPECT_EQ(v.Configuracao.DesabilitaBip, 1);
         EXPECT_EQ(v.Configuracao.BotaoExterno, 2);
     }},
    {"turnstile_collector_not_catraca",
     {{"ACIONAMENTOLEITOR1", 12}},
     [](const TVexa& v) { EXPECT_FALSE(v.Catraca); }},
    {"urn_needs_relay",
     {{"ACIONAMENTOLEITOR1", 0}, {"UTILIZA_COFRE_COLETOR", "S"}},
     [](const TVexa& v) {
         EXPECT_FALSE(v.Urna);
         EXPECT_FALSE(v.Catraca);
     }},
    {"bio_model_pc_reader",
     {{"MODELOTERMINAL", "ORBITA BIO"}, {"KORVEL_TATU", "S"}},
     [](const TVexa& v) {
         EXPECT_TRUE(v.AutoOn);
         EXPECT_FALSE(v.Biometrico);
     }},
    {"bio_model",
     {{"MODELOTERMINAL", "Orbita Bio"}},
     [](const TVexa& v) { EXPECT_TRUE(v.Biometrico); }},
    {"zero_templates_two",
     {{"QTDE_DIGITAIS_KORVEL", 0}},
     [](const TVexa& v) { EXPECT_EQ(v.QTD_TEMPLATES, 2); }},
    {"bio_type_one_forces_two",
     {{"QTDE_DIGITAIS_KORVEL", 9}, {"TIPO_BIOMETRIA", 1}},
     [](const TVexa& v) { EXPECT_EQ(v.QTD_TEMPLATES, 2); }},
    {"master_card",
     {{"CRACHA_MASTER", "0000000000000077"}},
     [](const TVexa& v) {
         EXPECT_TRUE(v.CartaoMaster);
         EXPECT_EQ(v.NumeroMasterDecimal, QStringLiteral("0000000000000077"));
     }},
    {"encrypted_barcode",
     {{"BARRAS_CRIPTO", "S"}},
     [](const TVexa& v) {
         EXPECT_EQ(v.DigitosVariaveis, QByteArray::fromHex("2AA8"));
         EXPECT_EQ(v.Configuracao.CriptografiaTLM, 2);
     }},
    {"deductive_offline_needs_collector",
     {{"ACESSO_DEDUTIVO", "S"}, {"DEDUTIVO_OFF_LINE", "S"}},
     [](const TVexa& v) {
         EXPECT_TRUE(v.Configuracao.AcessoDedutivo);
         EXPECT_FALSE(v.DedutivoOffLine);  // relay mode 1
     }},
    {"deductive_offline",
     {{"ACESSO_DEDUTIVO", "S"}, {"DEDUTIVO_OFF_LINE", "S"}, {"ACIONAMENTOLEITOR1", 30}},
     [](const TVexa& v) { EXPECT_TRUE(v.DedutivoOffLine); }},
    {"offline_list_loaded",
     {{"HAB_LISTA_OFF", "S"}},
     [](const TVexa& v) {
         EXPECT_TRUE(v.ListaOFF);
         ASSERT_EQ(v.ListCartoes.size(), 1);
         EXPECT_EQ(v.ListCartoes.first().Usuario, QStringLiteral("123"));
     }},
    {"lowercase_is_not_yes",
     {{"HAB_LISTA_OFF", "s"}, {"LIBERAR_INVERTIDO", "s"}},
     [](const TVexa& v) {
         EXPECT_FALSE(v.ListaOFF);
         EXPECT_TRUE(v.OptDireita);
     }},
    {"own_messages_centred",
     {{"MENSAGEM_ON", "Bem-vindo"}, {"MENSAGEM_OFF", "Fora"}},
     [](const TVexa& v) {
         EXPECT_EQ(v.MensagemPadraoOn().size(), 16);
         EXPECT_EQ(v.MensagemPadraoOn().trimmed(), QStringLiteral("Bem-vindo"));
         EXPECT_EQ(v.MensagemPadraoOff().trimmed(), QStringLiteral("Fora"));
     }},
    {"out_of_range_relay_time_clamped",
     {{"TEMPO_ACIONAMENTO", 300}, {"TEMPO_ACIONAMENTO2", -4}},
     [](const TVexa& v) {
         EXPECT_EQ(v.Configuracao.TempoAcionamento1, 255);
         EXPECT_EQ(v.Configuracao.TempoAcionamento2, 0);
     }},
    {"unreadable_number_is_default",
     {{"DIGITOSCRACHA", "abc"}},
     [](const TVexa& v) { EXPECT_EQ(v.QtdDigitos, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Linhas, MontarVexaTest, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(VerificarDigitosVariaveisTest, ByReaderAndEncryption) {
    EXPECT_EQ(VerificarDigitosVariaveis(0, true), QByteArray::fromHex("2AA8"));
    EXPECT_EQ(VerificarDigitosVariaveis(0, false), QByteArray::fromHex("0000"));
    EXPECT_TRUE(VerificarDigitosVariaveis(1, true).isEmpty());
    EXPECT_TRUE(VerificarDigitosVariaveis(3, false).isEmpty());
}

TEST(AdicionarVexaTest, DuplicateNumberWarnsAndKeepsTheFirst) {
    RecordingDatabase dm;
    HeadlessUi ui;
    TListaDeVexas roster;
    LinhaBanco primeira = linhaBase(7);
    LinhaBanco segunda = linhaBase(7);
    segunda.insert("MODELOTERMINAL", "Orbita Bio");
    ASSERT_NE(AdicionarVexa(roster, primeira, {}, dm, ui), nullptr);
    EXPECT_EQ(AdicionarVexa(roster, segunda, {}, dm, ui), nullptr);
    ASSERT_EQ(roster.count(), 1);
    EXPECT_FALSE(roster.getVexa(0)->Biometrico);
    ASSERT_EQ(ui.caixas().size(), 1);
    EXPECT_TRUE(ui.caixas().first().contains(QStringLiteral("Este Vexa já foi adicionado!")));
}

}  // namespace
}  // namespace zelvar
