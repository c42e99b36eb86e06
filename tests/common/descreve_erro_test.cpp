/*
 * Checks the text shown for a refusal code: first the built-in texts, then those an installation
 * supplies through the two look-up functions of TextosBloqueio. In the cases, the pair of lines
 * replaces the text of code 37 and the single message that of code 58, while a blank or absent
 * answer leaves the default.
 */
#include <gtest/gtest.h>

#include "common/descreve_erro.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(DescreveErro, BuiltInTexts) {
    struct Case {
        quint16 code;
        QString text;
    };
    // A code without a text of its own, such as 0, 22 or 65535, gives a row of dashes, not an
    // empty string.
    const Case cases[] = {
        {0, u"------------"_s},
        {1, u"Não cadastrado"_s},
        {22, u"------------"_s},
        {27, u"Qtde acessos excedida na semana"_s},
        {34, u"Deposite o Crachá na Urna"_s},
        {37, u"Pedestre Bloqueado"_s},
        {43, u"------------"_s},
        {58, u"Acesso Bloqueado"_s},
        {59, u"------------"_s},
        {91, u"Crachá deve ficar retido"_s},
        {65535, u"------------"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(DescreveErro(c.code), c.text) << c.code;
}

TEST(DescreveErro, InstallationTextsReplaceTheDefaults) {
    using Linhas = TextosBloqueio::Linhas;
    struct Case {
        const char* what;
        quint16 code;
        std::optional<Linhas> linhas;
        std::optional<QString> naoGrata;
        QString text;
    };
    // The two lines are joined by one space, even when the first is empty. A single message is cut
    // into two pieces of 16 characters, each trimmed and centred in 16: the 4 letters "itid" get 6
    // spaces on either side, and the 13 of "Acesso negado" get 1 before and 2 after.
    const Case cases[] = {
        {"both lines", 37, Linhas{u"Procure"_s, u"a portaria"_s}, {}, u"Procure a portaria"_s},
        {"second line only", 37, Linhas{u""_s, u"Portaria"_s}, {}, u" Portaria"_s},
        {"blank lines keep the default", 37, Linhas{}, {}, u"Pedestre Bloqueado"_s},
        {"database failed", 37, std::nullopt, {}, u"Pedestre Bloqueado"_s},
        {"message of 20 characters",
         58,
         {},
         u"Entrada nao permitida"_s.left(20),
         u"Entrada nao perm"_s + u"      itid      "_s},
        {"two full lines, trimmed",
         58,
         {},
         u"  Acesso negado      Procure RH    "_s,
         u" Acesso negado  "_s + u"   Procure RH   "_s},
        {"empty message keeps the default", 58, {}, u""_s, u"Acesso Bloqueado"_s},
        {"other codes ignore the look-up", 2, Linhas{u"x"_s, u"y"_s}, u"z"_s, u"Fora de horário"_s},
    };
    for (const auto& c : cases) {
        TextosBloqueio lookup;
        lookup.bloqueioLinhas = [&] { return c.linhas; };
        lookup.mensagemNaoGrata = [&] { return c.naoGrata; };
        EXPECT_EQ(DescreveErro(c.code, &lookup), c.text) << c.what;
    }
    // A connection without look-ups behaves as no connection.
    const TextosBloqueio none;
    EXPECT_EQ(DescreveErro(58, &none), u"Acesso Bloqueado"_s);
}

}  // namespace zelvar
