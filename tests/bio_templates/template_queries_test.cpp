// The fingerprint rows chosen for a terminal and the "sent" mark, on the demo database.

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "data/template_queries.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

class TemplateQueriesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(db.isValid()); }
    void sql(const QString& s) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QString alterado(int pessoa) {
        QSqlQuery q(db.open());
        q.exec(QStringLiteral("SELECT ALTERADO FROM DIGITAIS WHERE CODPEDESTRE = %1").arg(pessoa));
        return q.next() ? q.value(0).toString().trimmed() : QString();
    }
    QStringList cartoes(int terminal, TemplateColumns c) {
        QStringList out;
        for (const TTemplate& t : templatesParaEnviar(db.open(), terminal, c)) out << t.Cartao;
        return out;
    }
    TTemplate ana(const QString& t1 = QString("1C").repeated(502)) {
        TTemplate t;
        t.Pessoa = "1";
        t.Cartao = "1001";
        t.Template01 = t1;
        t.Template02 = QString("1D").repeated(502);
        return t;
    }

    TestDatabase db{TestDatabase::Content::Demo};
};

// Only active people linked to the terminal, with both templates of its kind, marked changed.
TEST_F(TemplateQueriesTest, WhatATerminalMustReceive) {
    EXPECT_EQ(cartoes(9, TemplateColumns::VexaLC), (QStringList{"1001", "1002", "1003"}));
    sql("UPDATE DIGITAIS SET VEXA2 = NULL WHERE CODPEDESTRE = 2");
    sql("UPDATE DIGITAIS SET ALTERADO = 'N' WHERE CODPEDESTRE = 3");
    EXPECT_EQ(cartoes(9, TemplateColumns::Vexa), (QStringList{"1001"}));
    EXPECT_EQ(cartoes(9, TemplateColumns::VexaLC), (QStringList{"1001", "1002"}));
    // Iara (9) is linked to terminal 1 only.
    sql("INSERT INTO DIGITAIS (CODPEDESTRE, VEXA1_LC, VEXA2_LC) VALUES (9, 'AA', 'BB')");
    EXPECT_FALSE(cartoes(9, TemplateColumns::VexaLC).contains("1009"));
    EXPECT_EQ(terminaisBiometricos(db.open()), (QList<int>{9}));
}

// The mark: held while the row still holds what was delivered; cleared only when every
// biometric terminal that must hold it has it; a change afterwards starts over.
TEST_F(TemplateQueriesTest, SentMarkFollowsTheTerminalsThatHoldTheRow) {
    sql("INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, MODELOTERMINAL, LINHA_FIRMWARE, "
        "EMOPERACAO, ENDERECOIP, ACIONAMENTOLEITOR1, UTILIZA_COFRE_COLETOR, TIPO_BIOMETRIA) "
        "VALUES (12, 'Bio 2', 'Orbita Bio', 'Vexa Bio', 'S', '', 1, 'N', 0)");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (12, 1)");
    QSqlDatabase c = db.open();

    // A template changed since the list was made is not taken as delivered.
    ASSERT_TRUE(marcarDigitalEnviada(c, 9, 1, ana("FF"), TemplateColumns::VexaLC));
    EXPECT_EQ(cartoes(9, TemplateColumns::VexaLC).first(), "1001");

    ASSERT_TRUE(marcarDigitalEnviada(c, 9, 1, ana(), TemplateColumns::VexaLC));
    EXPECT_EQ(alterado(1), "S");  // terminal 12 lacks it
    EXPECT_FALSE(cartoes(9, TemplateColumns::VexaLC).contains("1001"));
    EXPECT_EQ(cartoes(12, TemplateColumns::Vexa), (QStringList{"1001"}));

    TTemplate vexa = ana();
    vexa.Template01 = QString("1A").repeated(404);
    vexa.Template02 = QString("1B").repeated(404);
    ASSERT_TRUE(marcarDigitalEnviada(c, 12, 1, vexa, TemplateColumns::Vexa));
    EXPECT_EQ(alterado(1), "N");

    // Changed again: every terminal gets it again.
    sql("UPDATE DIGITAIS SET VEXA1_LC = RPAD('', 1004, 'EE') WHERE CODPEDESTRE = 1");
    EXPECT_EQ(alterado(1), "S");
    EXPECT_EQ(cartoes(9, TemplateColumns::VexaLC).first(), "1001");
    EXPECT_EQ(cartoes(12, TemplateColumns::Vexa), (QStringList{"1001"}));
}

// A template read from a terminal: stored, or the reason why not.
TEST_F(TemplateQueriesTest, StoringATemplateReadBack) {
    QSqlDatabase c = db.open();
    TTemplate t = ana();
    t.Pessoa.clear();
    const struct {
        const char* cartao;
        const char* motivo;
        bool gravada;
    } casos[] = {
        {"", "Não cadastrado crachá inválido!", false},
        {"4242", "Não cadastrado crachá não cadastrado no sistema!", false},
        {"1001", "Digital atualizada!", true},
        {"1004", "Digital incluída!", true},
    };
    for (const auto& caso : casos) {
        t.Cartao = QString::fromLatin1(caso.cartao);
        const DigitalRecebida r = inserirUsuarioBase(c, 9, t, TemplateColumns::VexaLC, {});
        EXPECT_EQ(r.motivo, QString::fromUtf8(caso.motivo)) << caso.cartao;
        EXPECT_EQ(r.codPedestre > 0, caso.gravada) << caso.cartao;
    }
    // Terminal 9 is the only one that must hold Diego (4): stored and already in step.
    EXPECT_EQ(alterado(4), "N");
    QSqlQuery q(c);
    q.exec("SELECT IMPRESSOES_DIGITAIS FROM PEDESTRES WHERE CODIGO = 4");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString().trimmed(), "S");
}

// A record of one template writes that template only: the other column keeps what the
// row has (NULL in a new row), and the terminal counts as holding the row only when the
// row has nothing it lacks.
TEST_F(TemplateQueriesTest, StoringOneTemplateLeavesTheOtherAsItWas) {
    QSqlDatabase c = db.open();
    const QString novo = QString("E1").repeated(502);
    const QString segunda = QString("1D").repeated(502);
    const struct {
        const char* caso;
        const char* cartao;
        int pessoa;
        bool primeira;  // the record carries the first template (else the second)
        QString vexa1, vexa2;
        const char* alterado;
    } casos[] = {
        // Ana has both: terminal 9 lacks her second, so her row stays marked changed.
        {"first only, row of two", "1001", 1, true, novo, segunda, "S"},
        {"second only, row of two", "1001", 1, false, novo, novo, "S"},
        // Diego has no row: only the carried column is filled; terminal 9 holds all of it.
        {"new row", "1004", 4, true, novo, QString(), "N"},
    };
    for (const auto& caso : casos) {
        TTemplate t;
        t.Cartao = QString::fromLatin1(caso.cartao);
        (caso.primeira ? t.Template01 : t.Template02) = novo;
        const DigitalRecebida r = inserirUsuarioBase(c, 9, t, TemplateColumns::VexaLC, {});
        EXPECT_EQ(r.codPedestre, caso.pessoa) << caso.caso;
        QSqlQuery q(c);
        q.exec(QStringLiteral("SELECT VEXA1_LC, VEXA2_LC, VEXA1, VEXA2 FROM DIGITAIS WHERE "
                              "CODPEDESTRE = %1")
                   .arg(caso.pessoa));
        ASSERT_TRUE(q.next()) << caso.caso;
        EXPECT_EQ(q.value(0).toString(), caso.vexa1) << caso.caso;
        EXPECT_EQ(q.value(1).isNull(), caso.vexa2.isNull()) << caso.caso;
        EXPECT_EQ(q.value(1).toString(), caso.vexa2) << caso.caso;
        if (caso.pessoa == 1) {
            EXPECT_EQ(q.value(2).toString(), QString("1A").repeated(404)) << caso.caso;
            EXPECT_EQ(q.value(3).toString(), QString("1B").repeated(404)) << caso.caso;
        }
        EXPECT_EQ(alterado(caso.pessoa), caso.alterado) << caso.caso;
    }
    // A record of no template stores nothing.
    TTemplate vazio;
    vazio.Cartao = "1002";
    const DigitalRecebida r = inserirUsuarioBase(c, 9, vazio, TemplateColumns::VexaLC, {});
    EXPECT_EQ(r.codPedestre, 0);
    EXPECT_EQ(r.motivo, QString::fromUtf8("Não cadastrado registro sem digital!"));
    QSqlQuery q(c);
    q.exec("SELECT VEXA1_LC, VEXA2_LC FROM DIGITAIS WHERE CODPEDESTRE = 2");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString("2C").repeated(502));
    EXPECT_EQ(q.value(1).toString(), QString("2D").repeated(502));
}

}  // namespace
}  // namespace zelvar::test
