/*
 * Feeds single reads to the validation step and follows the direction letter both ways: into the
 * request the database receives, and from its answer to the display line and the history row. Each
 * table row sets up a new Validacao, changes terminal fields, runs validar() once and compares
 * what ScriptedDatabase kept. The first table varies the terminal and the read, the second the
 * answer and the forced direction. A last test covers a read for which no direction can be worked
 * out.
 */
#include <gtest/gtest.h>

#include "validation_fixture.h"

namespace zelvar::test {
namespace {

// What is asked of the database: the terminal's direction, else the reader's or key's.
struct Pedido {
    // Becomes the end of the test's name through the lambda of the instantiation, so it must be
    // unique and made of letters, digits and underscores.
    const char* nome;
    const char* operacao;  // SentidoOperacao
    quint8 origem;
    quint8 complemento;
    bool vexaAcesso2;
    // The rows with this flag set are fingerprint reads, and there leitor1 or leitor2 decides the
    // letter; in the rows without it the complement does, or the terminal's own letter.
    int leitor1;
    int leitor2;
    const char* sentido;  // sent to the database
};

class DirectionAskedTest : public ::testing::TestWithParam<Pedido> {};

// For open_exit_complement the terminal says "I" and the read carries complement 0, so "S" is
// expected; the same terminal with complement 1 expects "E". The scripted answer plays no part
// here, since the request is kept before the answer is given.
TEST_P(DirectionAskedTest, SentToTheDatabase) {
    const Pedido& p = GetParam();
    Validacao t;
    t.v.DadosAcesso.SentidoOperacao = QString::fromLatin1(p.operacao);
    t.v.VexaAcesso2 = p.vexaAcesso2;
    t.v.ValorLeitor1 = p.leitor1;
    t.v.ValorLeitor2 = p.leitor2;
    t.validar(Validacao::leitura(QStringLiteral("1001"), p.origem, p.complemento));
    ASSERT_EQ(t.dm.pedidos.size(), 1);
    EXPECT_EQ(t.dm.pedidos[0].sentido, QString::fromLatin1(p.sentido));
    EXPECT_EQ(t.dm.pedidos[0].canalLeitor, p.origem);
    EXPECT_EQ(t.dm.pedidos[0].terminal, 7);
    // The card "1001" is padded with zeros to 16 digits before it is asked about.
    EXPECT_EQ(t.dm.pedidos[0].cracha, QStringLiteral("0000000000001001"));
    EXPECT_FALSE(t.dm.pedidos[0].reteu);
    EXPECT_FALSE(t.dm.pedidos[0].aguardandoSenha);
    EXPECT_TRUE(t.dm.pedidos[0].senhaDigitada.isEmpty());
}

constexpr quint8 kBio = Origem_SENSOR_BIOMETRICO;
constexpr quint8 kL1 = Origem_VIA_LEITOR1;

// In the flagged fingerprint rows complement 37 points at leitor1 and 38 at leitor2: value 2 gives
// "S", while 1 on the first or 3 on the second gives "E". Complement 13 points at neither, so "A"
// goes out unchanged. With the flag off, 38 gives "S" just as it does for a card in
// empty_ampersand.
INSTANTIATE_TEST_SUITE_P(
    Pedidos, DirectionAskedTest,
    ::testing::Values(Pedido{"entry_terminal_keeps_it", "E", kL1, 0, false, 0, 0, "E"},
                      Pedido{"exit_terminal_keeps_it", "S", kL1, 1, false, 0, 0, "S"},
                      Pedido{"both_ways_exit_key", "A", Origem_VIA_TECLADO, 67, false, 0, 0, "S"},
                      Pedido{"open_exit_complement", "I", kL1, 0, false, 0, 0, "S"},
                      Pedido{"empty_ampersand", "", kL1, 38, false, 0, 0, "S"},
                      Pedido{"open_entry_complement", "I", kL1, 1, false, 0, 0, "E"},
                      Pedido{"open_entry_key", "I", kL1, 66, false, 0, 0, "E"},
                      Pedido{"finger_reader1_exit", "I", kBio, 37, true, 2, 0, "S"},
                      Pedido{"finger_reader1_entry", "I", kBio, 37, true, 1, 2, "E"},
                      Pedido{"finger_reader2_exit", "A", kBio, 38, true, 0, 2, "S"},
                      Pedido{"finger_reader2_both", "I", kBio, 38, true, 2, 3, "E"},
                      Pedido{"finger_other_keeps", "A", kBio, 13, true, 2, 2, "A"},
                      Pedido{"finger_on_plain_terminal", "I", kBio, 38, false, 1, 1, "S"}),
    [](const auto& info) { return std::string(info.param.nome); });

// What is shown and recorded: the database's direction, the one the main application
// forced, and the two-way turnstile's neutral word. The terminal has no turnstile, so a
// release is recorded at once.
struct Exibicao {
    const char* nome;
    const char* operacao;
    quint8 complemento;
    const char* deduzido;  // OUTSENTIDO
    // True puts f9f10 on the ticket itself, where it overrides the database; false leaves it on
    // the terminal, where it must have no effect.
    bool software;
    const char* f9f10;
    int acionamento;
    bool dedutivo;
    const char* linha2;
    char gravado;
};

class DirectionShownTest : public ::testing::TestWithParam<Exibicao> {};

TEST_P(DirectionShownTest, LineAndRecordedLetter) {
    const Exibicao& e = GetParam();
    Validacao t;
    t.v.Catraca = false;
    t.v.AcionamentoIndex = e.acionamento;
    t.v.Configuracao.AcessoDedutivo = e.dedutivo;
    t.v.DadosAcesso.SentidoOperacao = QString::fromLatin1(e.operacao);
    TBilhete b = Validacao::leitura(QStringLiteral("1001"), Origem_VIA_LEITOR1, e.complemento);
    if (e.software) {
        b.manualRelease = ManualRelease{.SentidoF9F10 = QString::fromLatin1(e.f9f10)};
    } else {
        // Left on the terminal by an earlier order: it must not force this read.
        t.v.DadosAcesso.SolicitacaoSoftware = true;
        t.v.DadosAcesso.SentidoF9F10 = QString::fromLatin1(e.f9f10);
    }
    // Has to be set before validar(), because the answer is copied out during that call.
    t.resposta().sentidoDedutivo = QString::fromLatin1(e.deduzido);
    t.validar(b);
    EXPECT_EQ(t.linha(0), QStringLiteral("ANA"));
    EXPECT_EQ(t.linha(1), QString::fromLatin1(e.linha2));
    ASSERT_EQ(t.dm.historicos.size(), 1);
    EXPECT_EQ(t.dm.historicos[0].sentido, QChar(QLatin1Char(e.gravado)));
    EXPECT_EQ(t.dm.historicos[0].estado, QChar(u'L'));
}

constexpr int kEntrada = Acionamento_Catraca_Entrada;

// The word shown and the letter recorded are decided apart. In two_way_neutral_word the database
// says "E": the line stays neutral but 'E' is recorded. In none_keeps_request the answer is empty,
// so the record falls back to the "S" asked for complement 0. In software_other_is_entry the
// order's "X" is not "S", so it counts as entry even though the database said "S".
INSTANTIATE_TEST_SUITE_P(
    Exibicoes, DirectionShownTest,
    ::testing::Values(
        Exibicao{"entry", "I", 1, "E", false, "", kEntrada, false, "ENTRADA LIBERADA", 'E'},
        Exibicao{"exit_lower_case", "I", 1, "s", false, "", kEntrada, false, "SAIDA LIBERADA", 'S'},
        Exibicao{"undetermined", "I", 1, "I", false, "", kEntrada, false, "ACESSO LIBERADO", 'I'},
        Exibicao{"none_keeps_request", "I", 0, "", false, "", kEntrada, false, "ACESSO LIBERADO",
                 'S'},
        Exibicao{"software_exit", "I", 1, "E", true, "S", kEntrada, false, "SAIDA LIBERADA", 'S'},
        Exibicao{"software_other_is_entry", "I", 0, "S", true, "X", kEntrada, false,
                 "ENTRADA LIBERADA", 'E'},
        Exibicao{"stale_order_on_the_terminal", "I", 1, "E", false, "S", kEntrada, false,
                 "ENTRADA LIBERADA", 'E'},
        Exibicao{"two_way_neutral_word", "I", 1, "E", false, "",
                 Acionamento_Catraca_Entrada_E_Saida, false, "ACESSO LIBERADO", 'E'},
        Exibicao{"released_both_ways_deductive", "I", 1, "S", false, "",
                 Acionamento_Catraca_Liberada_2_Sentidos, true, "SAIDA LIBERADA", 'S'},
        Exibicao{"rotation_sense", "I", 1, "S", false, "", Acionamento_Catraca_Sentido_Giro, false,
                 "ACESSO LIBERADO", 'S'}),
    [](const auto& info) { return std::string(info.param.nome); });

// A fingerprint that names no reader on a terminal that leaves the direction open, and a
// database that deduces none: nobody can tell the direction, and it is recorded as
// undetermined.
TEST(DirectionShownTest, UndeterminedFingerprintIsRecordedAsUndetermined) {
    for (const char* operacao : {"", "A"}) {
        SCOPED_TRACE(operacao);
        Validacao t;
        t.v.Catraca = false;
        t.v.VexaAcesso2 = true;
        t.v.DadosAcesso.SentidoOperacao = QString::fromLatin1(operacao);
        // The fixture scripts "E" by default; without this the database would supply a direction.
        t.resposta().sentidoDedutivo.clear();
        t.dm.resultado = 2;
        t.validar(Validacao::leitura(QStringLiteral("1001"), Origem_SENSOR_BIOMETRICO, 13));
        // The request still carries the terminal's own value, empty or "A"; the change to 'I'
        // shows up in the record.
        EXPECT_EQ(t.dm.pedidos[0].sentido, QString::fromLatin1(operacao));
        ASSERT_EQ(t.dm.historicos.size(), 1);
        EXPECT_EQ(t.dm.historicos[0].sentido, QChar(u'I'));
        EXPECT_EQ(t.linha(0), QStringLiteral("NEGADA"));
    }
}

}  // namespace
}  // namespace zelvar::test
