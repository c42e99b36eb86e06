/*
 * Checks how ResultadotoString turns an access result code into two display lines and a release
 * decision. The texts combine the code with the name, the direction, the badge or the overdue
 * notice passed in. The three results are reference parameters, so the tests set them beforehand
 * to see whether a call wrote them.
 */
#include "protocol/resultado.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

struct Case {
    int codigo;
    const char* sentido;
    const char* linha1;
    const char* linha2;
    bool libera;
};

TEST(ResultadotoString, TextsAndDecisionByCode) {
    const QString nome = "MARIA";
    const QString cracha = "0000000000001234";
    const QString inadimplencia = "MENSALIDADE EM  ATRASO - PROCURE";
    const Case cases[] = {
        {0, "ENTRADA ", "MARIA", "ENTRADA LIBERADA", true},
        {0, "", "MARIA", "ACESSO LIBERADO", true},
        {0, "ACESSO ", "MARIA", "ACESSO LIBERADO", true},
        {43, "", "MARIA", "LIBERADA", true},
        {43, "SAIDA ", "MARIA", "SAIDA LIBERADA", true},
        {1, "", "0000000000001234", "NAO CADASTRADO", false},
        {2, "ACESSO ", "ACESSO NEGADA", "FORA DE HORARIO", false},
        {2, "", "NEGADA", "FORA DE HORARIO", false},
        {8, "SAIDA ", "SENHA INVALIDA", "SAIDA NEGADA", false},
        {14, "", "NAO CADASTRADO", "0000000000001234", false},
        {19, "", "MENSALIDADE EM  ", "ATRASO - PROCURE", false},
        {44, "", "  COMPARECER A  ", "    CANTINA     ", false},
        {58, "", "   ACESSO       ", "  BLOQUEADO     ", false},
        {99, "", "FALHA NO", "ACESSO", false},
    };
    for (const Case& c : cases) {
        // The starting values are wrong on purpose, the decision being the opposite of the
        // expected one, so an output left unwritten fails.
        QString l1 = "x";
        QString l2 = "y";
        bool libera = !c.libera;
        ResultadotoString(c.codigo, nome, c.sentido, cracha, inadimplencia, l1, l2, libera);
        EXPECT_EQ(l1, c.linha1) << c.codigo << " '" << c.sentido << "'";
        EXPECT_EQ(l2, c.linha2) << c.codigo << " '" << c.sentido << "'";
        EXPECT_EQ(libera, c.libera) << c.codigo;
    }
}

TEST(ResultadotoString, UnknownCodesLeaveTheCallersValues) {
    // Here true must survive: a caller has to set its own default, since these codes do not reset
    // the decision.
    for (int codigo : {22, 47, 54, 59, 98, 100, -1}) {
        QString l1 = "antes1";
        QString l2 = "antes2";
        bool libera = true;
        ResultadotoString(codigo, "NOME", "", "", "", l1, l2, libera);
        EXPECT_EQ(l1, "antes1") << codigo;
        EXPECT_EQ(l2, "antes2") << codigo;
        EXPECT_TRUE(libera) << codigo;
    }
}

TEST(ResultadotoString, LinesNeverExceedSixteenCharacters) {
    QString l1;
    QString l2;
    bool libera = false;
    ResultadotoString(0, "NOME MUITO COMPRIDO DEMAIS", "", "", "", l1, l2, libera);
    EXPECT_EQ(l1, "NOME MUITO COMPR");
    ResultadotoString(19, "", "", "", "CURTO", l1, l2, libera);
    EXPECT_EQ(l1, "CURTO");
    EXPECT_EQ(l2, "");
    ResultadotoString(19, "", "", "", "", l1, l2, libera);
    EXPECT_EQ(l1, "");
    EXPECT_EQ(l2, "");
}

}  // namespace
}  // namespace zelvar
