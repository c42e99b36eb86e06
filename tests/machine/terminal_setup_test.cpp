/*
 * Turns database rows into terminal objects and checks the fields that come out, then covers
 * adding terminals to the roster and reloading the access rules. The mapping cases share one plain
 * row: each case edits a fresh copy, MontarVexa builds the terminal from it together with general
 * settings and a recording database, and the case inspects the result. A case therefore states
 * only what differs from the plain row. The roster and reload tests use a headless UI and an event
 * log to see what the operator would be told.
 */
#include <gtest/gtest.h>

#include "access/external_authorization.h"
#include "access/inspection_draw.h"
#include "common/event_log.h"
#include "machine/access_environment.h"
#include "machine/terminal_setup.h"
#include "protocol/constantes.h"
#include "recording_database.h"
#include "ui/headless_ui.h"

namespace zelvar {
namespace {

using test::RecordingDatabase;

// Relay mode 1 with the optional columns left untouched. Several cases depend on that mode without
// naming it, so changing it here changes what they prove.
TerminalRow linhaBase(int numero) {
    TerminalRow linha;
    linha.codTerminal = numero;
    linha.modeloTerminal = QStringLiteral("Orbita");
    linha.acionamentoLeitor1 = 1;
    linha.qtdeDigitaisKorvel = 3;
    linha.tempoAcionamento = 5;
    linha.tempoAcionamento2 = 7;
    linha.sentidoOperacao = QStringLiteral("E");
    return linha;
}

// Continuous capture is a general setting and not a column of the row; the defaults case checks
// that it reaches the terminal all the same.
GeneralSettings comCapturaContinua() {
    GeneralSettings configs;
    configs.capturaContinua = true;
    return configs;
}

// muda edits the row before the terminal is built and confere checks the terminal afterwards. The
// name also becomes part of the test's name.
struct Caso {
    const char* nome;
    std::function<void(TerminalRow&)> muda;
    std::function<void(const TVexa&)> confere;
};

// googletest finds this through the argument's namespace, so it must stay beside Caso. Without it
// a failure would print the struct as raw bytes.
void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nome;
}

class MontarVexaTest : public ::testing::TestWithParam<Caso> {};

TEST_P(MontarVexaTest, MapsTheRow) {
    TerminalRow linha = linhaBase(4);
    GetParam().muda(linha);
    RecordingDatabase dm;
    // The database offers a list in each case, so the defaults case can show that ListCartoes
    // stays empty unless the row asks for it.
    dm.listaOff = {TUsuarioLista(QStringLiteral("123"))};
    const auto vexa = MontarVexa(linha, comCapturaContinua(), dm);
    ASSERT_TRUE(vexa);
    EXPECT_EQ(vexa->Numero, 4);
    // Whatever the row says, the terminal starts in the waiting state with the connection as its
    // next one.
    EXPECT_EQ(vexa->EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(vexa->EstadoProximo, ESTADO_CONECTAR);
    GetParam().confere(*vexa);
}

const Caso kCasos[] = {
    {"defaults", [](TerminalRow&) {},
     [](const TVexa& v) {
         EXPECT_TRUE(v.Catraca);
         EXPECT_FALSE(v.Urna);
         EXPECT_EQ(v.Verificacao, 0);  // no OPERACAO_BIO: identification
         EXPECT_EQ(v.Identificacao, 1);
         EXPECT_EQ(v.QTD_TEMPLATES, 3);
         EXPECT_TRUE(v.OptDireita);
         EXPECT_TRUE(v.CapturaContinua);
         EXPECT_FALSE(v.ExibeMonitorAntesGiro);
         EXPECT_EQ(v.DigitosVariaveis, QByteArray(2, '\0'));
         EXPECT_EQ(v.Configuracao.TempoAcionamento1, 5);
         EXPECT_EQ(v.Configuracao.TempoAcionamento2, 7);
         EXPECT_EQ(v.MensagemPadrao, QStringLiteral("On-Line"));
         // The accessor returns the text padded to the display width, while MensagemPadrao holds
         // it bare; hence trimmed() here and not above.
         EXPECT_EQ(v.MensagemPadraoOn().trimmed(), QStringLiteral("On-Line"));
         EXPECT_EQ(v.MensagemPadraoOff().trimmed(), QStringLiteral("Off-Line"));
         EXPECT_EQ(v.DadosAcesso.SentidoOperacao, QStringLiteral("E"));
         EXPECT_FALSE(v.ListaOFF);
         EXPECT_TRUE(v.ListCartoes.isEmpty());
     }},
    {"verification", [](TerminalRow& l) { l.operacaoBio = QStringLiteral("1:1"); },
     [](const TVexa& v) {
         EXPECT_EQ(v.Verificacao, 1);
         EXPECT_EQ(v.Identificacao, 0);
     }},
    {"identification_other_text", [](TerminalRow& l) { l.operacaoBio = QStringLiteral("1:N"); },
     [](const TVexa& v) { EXPECT_EQ(v.Identificacao, 1); }},
    {"collector2",
     [](TerminalRow& l) {
         // Mode 30 changes several things at once: VexaAcesso2 is set, Catraca is cleared and
         // AcionamentoIndex becomes 0. The index is therefore not simply the mode less one.
         l.acionamentoLeitor1 = 30;
         l.habWebserver = 4;
         l.sensorPortaOff = 1;
         l.desBuzzer = 1;
         l.botaoExtOff = 2;
         l.utilizaCofreColetor = true;
     },
     [](const TVexa& v) {
         EXPECT_EQ(v.AcionamentoIndex, 0);
         EXPECT_TRUE(v.VexaAcesso2);
         EXPECT_FALSE(v.Catraca);
         EXPECT_TRUE(v.Urna);
         // The column names do not match the settings they fill: habWebserver gives
         // CapacidadeFila, sensorPortaOff gives LogicaRele, desBuzzer gives DesabilitaBip and
         // botaoExtOff gives BotaoExterno.
         EXPECT_EQ(v.Configuracao.CapacidadeFila, 4);
         EXPECT_EQ(v.Configuracao.LogicaRele, 1);
         EXPECT_EQ(v.Configuracao.DesabilitaBip, 1);
         EXPECT_EQ(v.Configuracao.BotaoExterno, 2);
     }},
    {"turnstile_collector_not_catraca", [](TerminalRow& l) { l.acionamentoLeitor1 = 12; },
     [](const TVexa& v) { EXPECT_FALSE(v.Catraca); }},
    {"urn_needs_relay",
     [](TerminalRow& l) {
         // In mode 0 the cofre flag is ignored, whereas the same flag with mode 30 sets Urna.
         l.acionamentoLeitor1 = 0;
         l.utilizaCofreColetor = true;
     },
     [](const TVexa& v) {
         EXPECT_FALSE(v.Urna);
         EXPECT_FALSE(v.Catraca);
     }},
    {"bio_model_pc_reader",
     [](TerminalRow& l) {
         l.modeloTerminal = QStringLiteral("ORBITA BIO");
         // With this flag the terminal gets AutoOn and not Biometrico, although its model text
         // says BIO. The next case leaves the flag out and gets Biometrico.
         l.korvelTatu = true;
     },
     [](const TVexa& v) {
         EXPECT_TRUE(v.AutoOn);
         EXPECT_FALSE(v.Biometrico);
     }},
    {"bio_model", [](TerminalRow& l) { l.modeloTerminal = QStringLiteral("Orbita Bio"); },
     [](const TVexa& v) { EXPECT_TRUE(v.Biometrico); }},
    {"zero_templates_two", [](TerminalRow& l) { l.qtdeDigitaisKorvel = 0; },
     [](const TVexa& v) { EXPECT_EQ(v.QTD_TEMPLATES, 2); }},
    {"bio_type_one_forces_two",
     [](TerminalRow& l) {
         // The count of 9 is overruled by tipoBiometria 1, which fixes the number at 2. A count of
         // 0, in the case above, also ends as 2.
         l.qtdeDigitaisKorvel = 9;
         l.tipoBiometria = 1;
     },
     [](const TVexa& v) { EXPECT_EQ(v.QTD_TEMPLATES, 2); }},
    {"master_card", [](TerminalRow& l) { l.crachaMaster = QStringLiteral("0000000000000077"); },
     [](const TVexa& v) {
         EXPECT_TRUE(v.CartaoMaster);
         EXPECT_EQ(v.NumeroMasterDecimal, QStringLiteral("0000000000000077"));
     }},
    {"encrypted_barcode", [](TerminalRow& l) { l.barrasCripto = true; },
     [](const TVexa& v) {
         // The same two bytes that VerificarDigitosVariaveis gives for reader 0 with encryption
         // on.
         EXPECT_EQ(v.DigitosVariaveis, QByteArray::fromHex("2AA8"));
         EXPECT_EQ(v.Configuracao.CriptografiaTLM, 2);
     }},
    {"deductive_offline_needs_collector",
     [](TerminalRow& l) {
         l.acessoDedutivo = true;
         l.dedutivoOffLine = true;
     },
     [](const TVexa& v) {
         // The row stays in mode 1, so only the offline half is dropped; the deductive access
         // itself is kept. The next case changes just the mode to 30 and gets both.
         EXPECT_TRUE(v.Configuracao.AcessoDedutivo);
         EXPECT_FALSE(v.DedutivoOffLine);  // relay mode 1
     }},
    {"deductive_offline",
     [](TerminalRow& l) {
         l.acessoDedutivo = true;
         l.dedutivoOffLine = true;
         l.acionamentoLeitor1 = 30;
     },
     [](const TVexa& v) { EXPECT_TRUE(v.DedutivoOffLine); }},
    {"offline_list_loaded", [](TerminalRow& l) { l.habListaOff = true; },
     [](const TVexa& v) {
         EXPECT_TRUE(v.ListaOFF);
         // The size is asserted first because first() must not be called on an empty list.
         ASSERT_EQ(v.ListCartoes.size(), 1);
         EXPECT_EQ(v.ListCartoes.first().Usuario, QStringLiteral("123"));
     }},
    {"inverted_release", [](TerminalRow& l) { l.liberarInvertido = true; },
     [](const TVexa& v) {
         // The direction flips although sentidoOperacao is still E, as in the defaults case, where
         // OptDireita is true.
         EXPECT_FALSE(v.OptDireita);
         EXPECT_TRUE(v.DadosAcesso.LiberaInvertido);
     }},
    {"own_messages_centred",
     [](TerminalRow& l) {
         l.mensagemOn = QStringLiteral("Bem-vindo");
         l.mensagemOff = QStringLiteral("Fora");
     },
     [](const TVexa& v) {
         // The nine letters of the message are filled up with blanks to 16 characters.
         EXPECT_EQ(v.MensagemPadraoOn().size(), 16);
         EXPECT_EQ(v.MensagemPadraoOn().trimmed(), QStringLiteral("Bem-vindo"));
         EXPECT_EQ(v.MensagemPadraoOff().trimmed(), QStringLiteral("Fora"));
     }},
};

// googletest accepts only letters, digits and underscores in these names and requires them to be
// unique, which limits what a new case may be called.
INSTANTIATE_TEST_SUITE_P(Linhas, MontarVexaTest, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(VerificarDigitosVariaveisTest, ByReaderAndEncryption) {
    EXPECT_EQ(VerificarDigitosVariaveis(0, true), QByteArray::fromHex("2AA8"));
    EXPECT_EQ(VerificarDigitosVariaveis(0, false), QByteArray::fromHex("0000"));
    // Readers 1 and 3 get an empty array, even with encryption on for reader 1. That differs from
    // the two zero bytes of reader 0 without encryption, since QByteArray compares lengths too.
    EXPECT_TRUE(VerificarDigitosVariaveis(1, true).isEmpty());
    EXPECT_TRUE(VerificarDigitosVariaveis(3, false).isEmpty());
}

// The monitor setting reaches the terminal only when the database has the column; an
// older database leaves the terminal's own default alone.
TEST(MontarVexaSettingsTest, MonitorBeforeTurnOnlyWhenTheColumnExists) {
    RecordingDatabase dm;
    GeneralSettings configs;
    EXPECT_FALSE(MontarVexa(linhaBase(1), configs, dm)->ExibeMonitorAntesGiro);
    configs.exibeMonitorAntesGiro = true;
    EXPECT_TRUE(MontarVexa(linhaBase(1), configs, dm)->ExibeMonitorAntesGiro);
}

TEST(AdicionarVexaTest, DuplicateNumberWarnsAndKeepsTheFirst) {
    RecordingDatabase dm;
    HeadlessUi ui;
    TListaDeVexas roster;
    const TerminalRow primeira = linhaBase(7);
    TerminalRow segunda = linhaBase(7);
    // The rows share a number but differ in model, so Biometrico being false below proves that the
    // first terminal stayed and was not overwritten.
    segunda.modeloTerminal = QStringLiteral("Orbita Bio");
    ASSERT_NE(AdicionarVexa(roster, primeira, {}, dm, ui), nullptr);
    EXPECT_EQ(AdicionarVexa(roster, segunda, {}, dm, ui), nullptr);
    ASSERT_EQ(roster.count(), 1);
    EXPECT_FALSE(roster.getVexa(0)->Biometrico);
    ASSERT_EQ(ui.caixas().size(), 1);
    EXPECT_TRUE(ui.caixas().first().contains(QStringLiteral("Este Vexa já foi adicionado!")));
}

// Services whose settings are read again at each start, and may fail to be.
struct RegrasRelidas final : InspectionDraw, ExternalAuthorization {
    void VerificaRevista(int&, int, const QString&, int) override {}
    std::unique_ptr<ExternalQuery> VerificaAcesso(int, int, std::function<void()>) override {
        return nullptr;
    }
    // This one function overrides the reload of both base classes, so leituras counts a call made
    // through either service pointer.
    bool recarregar(QString* erro) override {
        ++leituras;
        if (!falha.isEmpty()) *erro = falha;
        return falha.isEmpty();
    }
    int leituras = 0;
    // Doubles as the switch: while it is empty the reload succeeds, and any text makes it fail
    // with that text as the error.
    QString falha;
};

TEST(RecarregarRegrasDeAcessoTest, EachServiceReadsAgainAndAFailureIsLogged) {
    RegrasRelidas revista, orvalo;
    AccessEnvironment ambiente;
    // The environment holds plain pointers, so both services must outlive it.
    ambiente.services = {.inspectionDraw = &revista, .externalAuthorization = &orvalo};
    EventLog log(10);
    RecarregarRegrasDeAcesso(ambiente, log);
    EXPECT_EQ(revista.leituras, 1);
    EXPECT_EQ(orvalo.leituras, 1);
    EXPECT_TRUE(log.linhas().isEmpty());

    orvalo.falha = QStringLiteral("CONFIGURACOESGERAIS sem registro");
    RecarregarRegrasDeAcesso(ambiente, log);
    // The other service is still read a second time when one fails. The log has exactly one line
    // because the first, successful round wrote none.
    EXPECT_EQ(revista.leituras, 2);
    ASSERT_EQ(log.linhas().size(), 1);
    EXPECT_TRUE(log.linhas().first().contains(
        QStringLiteral("Não foi possível reler as configurações do Orvalo: CONFIGURACOESGERAIS "
                       "sem registro (ficam as lidas antes).")))
        << log.linhas().first().toStdString();

    // Without services nothing is read and nothing fails.
    RecarregarRegrasDeAcesso(AccessEnvironment{}, log);
    EXPECT_EQ(log.linhas().size(), 1);
}

}  // namespace
}  // namespace zelvar
