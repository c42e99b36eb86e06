// The direction a collected ticket is recorded with, through each correction in turn.

#include <gtest/gtest.h>

#include "machine/offline_ticket_rules.h"
#include "model/vexa.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

// Works out the direction of a collected ticket and whether its date lets it into the history. A
// case fills a TVexa, PrepararBilheteColeta turns it into the date and direction for the file, and
// that direction then goes through CorrigirSentidoLiberacaoInvertida and AplicarSentidoOperacao.
// The file keeps the direction from before those two corrections, so a case carries two expected
// letters.
struct Caso {
    const char* nome;
    quint8 tipo;
    bool acesso2LeitoresTrocados;  // access-line 2, readers 2/1, operating both ways
    bool liberaInvertido;
    int acionamento;
    const char* sentidoOperacao;
    const char* acessoDedutivo;
    char arquivo;    // direction written to the monthly file
    char historico;  // direction after the terminal's corrections
};

class DirectionRulesTest : public ::testing::TestWithParam<Caso> {};

TEST_P(DirectionRulesTest, CorrectionsApplyInOrder) {
    const Caso& c = GetParam();
    TVexa v;
    v.BilheteColetado.Tipo = c.tipo;
    v.BilheteColetado.Dia = 5;
    v.BilheteColetado.Mes = 3;
    v.BilheteColetado.Ano = 9;
    v.BilheteColetado.Cartao = QStringLiteral("0000000000001001");
    v.VexaAcesso2 = c.acesso2LeitoresTrocados;
    v.ValorLeitor1 = 2;
    v.ValorLeitor2 = 1;
    v.DadosAcesso.SentidoOperacao = QStringLiteral("I");
    v.OptDireita = !c.liberaInvertido;
    v.AcionamentoIndex = c.acionamento;

    const BilheteColetaPreparado b = PrepararBilheteColeta(v);
    EXPECT_EQ(b.data, QStringLiteral("05/03/2009"));
    EXPECT_EQ(b.sentido, QLatin1Char(c.arquivo));
    // The inversion has to run first. In sentidoFixoVence the ticket starts as E, the inversion
    // makes it S and the fixed E brings it back to E; the other way round it would end as S.
    const QChar sentido = AplicarSentidoOperacao(CorrigirSentidoLiberacaoInvertida(b.sentido, v),
                                                 QString::fromLatin1(c.sentidoOperacao),
                                                 QString::fromLatin1(c.acessoDedutivo));
    EXPECT_EQ(sentido, QLatin1Char(c.historico));
}

// invertida and invertidaOutroRele differ in the relay setting alone, and the inversion acts in
// the first but not in the second. In dedutivoIgnoraFixo the deductive S switches the fixed E off,
// so the inverted S stands.
INSTANTIATE_TEST_SUITE_P(
    Tickets, DirectionRulesTest,
    ::testing::Values(
        Caso{"entrada", 10, false, false, Acionamento_Catraca_Entrada_E_Saida, "I", "N", 'E', 'E'},
        Caso{"saida", 111, false, false, Acionamento_Catraca_Entrada_E_Saida, "I", "N", 'S', 'S'},
        Caso{"invertida", 10, false, true, Acionamento_Catraca_Entrada_E_Saida, "I", "N", 'E', 'S'},
        Caso{"invertidaOutroRele", 10, false, true, Acionamento_Catraca_Entrada, "I", "N", 'E',
             'E'},
        Caso{"sentidoFixoVence", 10, false, true, Acionamento_Catraca_Entrada_E_Saida, "E", "N",
             'E', 'E'},
        Caso{"sentidoFixoSaida", 10, false, false, Acionamento_Catraca_Entrada_E_Saida, "S", "",
             'E', 'S'},
        Caso{"dedutivoIgnoraFixo", 10, false, true, Acionamento_Catraca_Entrada_E_Saida, "E", "S",
             'E', 'S'},
        Caso{"acesso2Trocado", 11, true, false, Acionamento_Catraca_Entrada_E_Saida, "I", "N", 'E',
             'E'}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

TEST(DeductiveDirection, OppositeOfTheLastReleasedPassage) {
    EXPECT_EQ(SentidoDedutivo(QStringLiteral("E")), QLatin1Char('S'));
    EXPECT_EQ(SentidoDedutivo(QStringLiteral("S")), QLatin1Char('E'));
    // With no earlier passage to oppose, the answer is an entry.
    EXPECT_EQ(SentidoDedutivo(std::nullopt), QLatin1Char('E'));
}

TEST(CollectedTicketDate, InvalidDatesAndTimesGoNoFurtherThanTheFile) {
    TVexa v;
    v.BilheteColetado.Tipo = 10;
    v.BilheteColetado.Dia = 31;
    v.BilheteColetado.Mes = 2;
    v.BilheteColetado.Ano = 26;
    BilheteColetaPreparado b = PrepararBilheteColeta(v);
    // 31 February is no date, so the text keeps the two-digit year as it came and the history
    // refuses the ticket.
    EXPECT_EQ(b.data, QStringLiteral("31/02/26"));
    EXPECT_FALSE(b.vaiParaHistorico());

    v.BilheteColetado.Dia = 28;
    v.BilheteColetado.Hora = 24;
    b = PrepararBilheteColeta(v);
    // 28 February 2026 exists, so hour 24 costs the ticket its time but not its place in the
    // history.
    EXPECT_TRUE(b.vaiParaHistorico());
    EXPECT_FALSE(b.horaBatida.has_value());

    v.BilheteColetado.Hora = 23;
    v.BilheteColetado.Ano = 150;
    // The hour is valid again, so year 150 alone keeps the ticket out.
    EXPECT_FALSE(PrepararBilheteColeta(v).vaiParaHistorico());
    EXPECT_EQ(NomeArquivoAcessos(QDate(2026, 12, 1)), QStringLiteral("202612Acessos.txt"));
}

}  // namespace
}  // namespace zelvar::test
