// VerificaRevista on the demo database: who may be selected, where and when, the
// TBREVISTA row of a selection, the repeat within REVISTA_INTERVALO, and what a failure
// leaves.

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "access/random_inspection.h"
#include "common/clock.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// The demo site with inspection on at terminals 1 and 2, nobody drawn at random: only
// Nelson (code 14, marked always searched) is selected.
struct Revista {
    Revista() {
        EXPECT_TRUE(db.isValid()) << db.error().toStdString();
        sql("UPDATE CONFIGURACOESGERAIS SET REVISTA_HAB_ENTRADA = 'S', REVISTA_HAB_SAIDA = 'S', "
            "REVISTA_HAB_BIP = 'S', REVISTA_VEZES_BIP = 3, REVISTA_HAB_RELE1 = 'S', "
            "REVISTA_TERMINAIS = '1; 2', REVISTA_PERCENTUAL = 0, REVISTA_POR_DEPARTAMENTO = 'N'");
    }
    void sql(const char* statement) {
        QSqlQuery q(db.open());
        EXPECT_TRUE(q.exec(QString::fromUtf8(statement))) << statement;
    }
    int verificar(int resultado, int pedestre, const char* sentido = "E", int terminal = 1) {
        if (!revista)
            revista = std::make_unique<RandomInspection>([this] { return db.open(); }, 11);
        revista->VerificaRevista(resultado, pedestre, QString::fromLatin1(sentido), terminal);
        return resultado;
    }
    QStringList linhas() {
        QStringList out;
        QSqlQuery q(db.open());
        q.exec(QStringLiteral("SELECT CODPEDESTRE, SENTIDO, DATAHORA FROM TBREVISTA ORDER BY ID"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toString().trimmed(),
                            q.value(2).toDateTime().toString(QStringLiteral("hh:mm")));
        return out;
    }

    ManualClock relogio;  // Monday 2026-01-05 08:00
    ScopedClock escopo{relogio};
    TestDatabase db{TestDatabase::Content::Demo};
    std::unique_ptr<RandomInspection> revista;
};

TEST(RandomInspection, OnlyAGrantAtAListedTerminalInAnEnabledDirectionIsSelected) {
    const struct {
        const char* nome;
        const char* ajuste;  // a statement before the read, or null
        int resultado;
        const char* sentido;
        int terminal;
        int esperado;
    } casos[] = {
        {"always searched, entry", nullptr, 0, "E", 1, 47},
        {"always searched, exit at the second listed terminal", nullptr, 0, "S", 2, 47},
        {"a refusal stays a refusal", nullptr, 2, "E", 1, 2},
        {"exits not drawn", "UPDATE CONFIGURACOESGERAIS SET REVISTA_HAB_SAIDA = 'N'", 0, "S", 1, 0},
        {"an undetermined direction is never drawn", nullptr, 0, "I", 1, 0},
        {"terminal not listed", nullptr, 0, "E", 3, 0},
        {"no beep and no relay: nothing to stop anybody with",
         "UPDATE CONFIGURACOESGERAIS SET REVISTA_HAB_BIP = 'N', REVISTA_HAB_RELE1 = 'N'", 0, "E", 1,
         0},
        {"never searched, even at 100 %", "UPDATE PEDESTRES SET REVISTA = 1 WHERE CODIGO = 14", 0,
         "E", 1, 0},
        {"feature absent without the column",
         "ALTER TABLE CONFIGURACOESGERAIS DROP REVISTA_HAB_SAIDA", 0, "E", 1, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Revista t;
        if (c.ajuste) {
            t.sql(c.ajuste);
            t.sql("UPDATE CONFIGURACOESGERAIS SET REVISTA_PERCENTUAL = 100");
        }
        EXPECT_EQ(t.verificar(c.resultado, 14, c.sentido, c.terminal), c.esperado);
        EXPECT_EQ(t.linhas().size(), c.esperado == 47 ? 1 : 0);
    }
}

TEST(RandomInspection, SelectionWritesItsRowAndTheSignalsFollowTheSettings) {
    Revista t;
    EXPECT_EQ(t.verificar(0, 14, "S"), 47);
    EXPECT_EQ(t.linhas(), QStringList{QStringLiteral("14 S 08:00")});
    EXPECT_EQ(t.verificar(0, 1, "E"), 0) << "Ana is not drawn at 0 %";
    const InspectionSignals s = t.revista->sinaisRevista();
    EXPECT_EQ(s.bips, 3);
    EXPECT_TRUE(s.rele1);
    EXPECT_FALSE(s.rele2);
}

TEST(RandomInspection, NobodyAfterTheMasterCardUntilAnotherBadge) {
    Revista t;
    t.sql(
        "INSERT INTO HISTORICO (DATAHORA, CRACHA, TERMINAL, ESTADO, ORIGEM) VALUES "
        "('2026-01-05 07:59:00', '0000000000009999', 1, 'B', 'T')");
    EXPECT_EQ(t.verificar(0, 14), 0);
    EXPECT_EQ(t.verificar(0, 14, "E", 2), 47) << "another terminal";
    t.sql(
        "INSERT INTO HISTORICO (DATAHORA, CRACHA, TERMINAL, ESTADO, ORIGEM) VALUES "
        "('2026-01-05 07:59:30', '0000000000001001', 1, 'L', 'T')");
    EXPECT_EQ(t.verificar(0, 14), 47);
}

// Ana was selected 5 minutes ago at her entry: with an interval of 10 minutes she is
// selected again (no new row), but her exit is for the draw to decide.
TEST(RandomInspection, SelectedAgainWithinTheIntervalInTheSameDirection) {
    Revista t;
    t.sql("UPDATE CONFIGURACOESGERAIS SET REVISTA_INTERVALO = '00:10:00'");
    t.sql(
        "INSERT INTO TBREVISTA (CODPEDESTRE, SENTIDO, DATAHORA) VALUES (1, 'E', "
        "'2026-01-05 07:55:00')");
    EXPECT_EQ(t.verificar(0, 1, "E"), 47);
    EXPECT_EQ(t.verificar(0, 1, "S"), 0);
    EXPECT_EQ(t.linhas().size(), 1);
    t.relogio.advanceSeconds(6 * 60);  // 11 minutes after it
    EXPECT_EQ(t.verificar(0, 1, "E"), 0);
}

TEST(RandomInspection, ADatabaseFailureLeavesTheGrant) {
    Revista t;
    t.sql("UPDATE CONFIGURACOESGERAIS SET REVISTA_INTERVALO = '00:10:00'");
    t.sql("DROP TABLE TBREVISTA");
    EXPECT_EQ(t.verificar(0, 14), 0);
}

// The settings row cannot be read at a start of communication: the settings and the draw
// read before stay in force, and the reason is given.
TEST(RandomInspection, AFailedRereadKeepsWhatWasReadBefore) {
    Revista t;
    EXPECT_EQ(t.verificar(0, 14), 47);
    ASSERT_NE(t.revista->lista(), nullptr);
    ASSERT_TRUE(t.revista->recarregar());
    EXPECT_EQ(t.revista->lista(), nullptr) << "a start draws anew";
    t.sql("DELETE FROM CONFIGURACOESGERAIS");
    QString erro;
    EXPECT_FALSE(t.revista->recarregar(&erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("CONFIGURACOESGERAIS"))) << erro.toStdString();
    EXPECT_EQ(t.verificar(0, 14), 47);
    EXPECT_EQ(t.revista->sinaisRevista().bips, 3);
}

// Per department: department 2 draws everybody, department 1 nobody; Nelson (department 2
// too) and the always searched of department 1 are searched anyway.
TEST(RandomInspection, PerDepartmentDrawsEachDepartmentAtItsRate) {
    Revista t;
    t.sql("UPDATE CONFIGURACOESGERAIS SET REVISTA_POR_DEPARTAMENTO = 'S'");
    t.sql("UPDATE DEPARTAMENTOS SET PERCENTUAL_REVISTA = 0 WHERE CODDEPTO = 1");
    t.sql("UPDATE DEPARTAMENTOS SET PERCENTUAL_REVISTA = 100 WHERE CODDEPTO = 2");
    t.sql("UPDATE PEDESTRES SET REVISTA = 2 WHERE CODIGO = 9");  // Iara, department 1
    EXPECT_EQ(t.verificar(0, 2), 47) << "Bruno, department 2";
    EXPECT_EQ(t.verificar(0, 1), 0) << "Ana, department 1";
    EXPECT_EQ(t.verificar(0, 9), 47) << "Iara, always searched";
}

}  // namespace
}  // namespace zelvar::test
