/*
 * Checks the SQL helpers that run one command, with or without a transaction, and the query that
 * selects fingerprints. Commands go through the module's connection and are checked from another
 * one, so a change left uncommitted would not be seen. The fingerprint cases turn on how a NULL in
 * ATIVO is read.
 */
#include "data/db_helpers.h"
#include "data/access_rules.h"
#include "data_module_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(DataModuleTest, CommandHelpersCommitOrReportFailure) {
    struct Case {
        const char* name;
        bool transacao;
        const char* sql;
        QVariantList valores;
        bool ok;
    };
    // In the last case the badge already belongs to person 10, so giving it to person 12 is
    // refused and must leave the row as it was.
    const Case cases[] = {
        {"plain", false, "UPDATE PEDESTRES SET NOME = ? WHERE CODIGO = ?", {"Rui A", 12}, true},
        {"transaction",
         true,
         "UPDATE PEDESTRES SET NOME = ? WHERE CODIGO = ?",
         {"Rui B", 12},
         true},
        // A value with a quote is data, never SQL.
        {"quote", true, "UPDATE PEDESTRES SET NOME = ? WHERE CODIGO = ?", {"O'Rui", 12}, true},
        {"bad statement", false, "UPDATE NADA SET X = ?", {1}, false},
        {"violation rolled back",
         true,
         "UPDATE PEDESTRES SET CRACHA = ? WHERE CODIGO = ?",
         {"0000000000000123", 12},
         false},
    };
    // Carries the last name that was stored from case to case: after the two failing cases it is
    // still "O'Rui".
    QString expectedName = "Rui";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const bool ok = c.transacao
                            ? ExecutaComandoTransacao(c.sql, c.valores, dm->database(), &why)
                            : ExecutaComando(c.sql, c.valores, dm->database(), &why);
        EXPECT_EQ(ok, c.ok) << why.toStdString();
        // The reason is filled exactly when the command fails, so an empty one also means success.
        EXPECT_EQ(why.isEmpty(), c.ok);
        if (c.ok && QString(c.sql).contains("NOME")) expectedName = c.valores[0].toString();
        // Seen from another connection: committed at once, or not at all.
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec("SELECT NOME, CRACHA FROM PEDESTRES WHERE CODIGO = 12") && q.next());
        EXPECT_EQ(q.value(0).toString(), expectedName);
        EXPECT_EQ(q.value(1).toString(), "0000000000000789");
    }
}

TEST_F(DataModuleTest, FingerprintQueryTreatsNullActiveByDatabaseKind) {
    // Now person 10 is active, 11 inactive and 12 NULL, with fingerprints 1, 2 and 3 in that
    // order. Fingerprint 2 is therefore missing from the cases below, and 3 shows how NULL was
    // taken.
    sql("UPDATE PEDESTRES SET ATIVO = NULL WHERE CODIGO = 12");
    sql("INSERT INTO DIGITAIS (CODIGO, CODPEDESTRE) VALUES (1, 10)");
    sql("INSERT INTO DIGITAIS (CODIGO, CODPEDESTRE) VALUES (2, 11)");
    sql("INSERT INTO DIGITAIS (CODIGO, CODPEDESTRE) VALUES (3, 12)");
    struct Case {
        bool membros;
        bool todos;
        QList<int> codigos;
    };
    const Case cases[] = {
        {true, false, {1}},  // membership database: null is not active
        {true, true, {1, 3}},
        {false, false, {1, 3}},  // elsewhere null counts as active
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.membros << c.todos);
        QSqlQuery q(dm->database());
        ASSERT_TRUE(q.exec(getSqlDigitais(c.membros, c.todos)))
            << q.lastError().text().toStdString();
        QList<int> codigos;
        while (q.next()) codigos << q.value("CODIGO").toInt();
        // Comparing lists checks the order as well, so 1 has to come before 3.
        EXPECT_EQ(codigos, c.codigos);
    }
    QSqlQuery* sds = dm->SetSqlDigitais();
    ASSERT_NE(sds, nullptr);
    int rows = 0;
    while (sds->next()) ++rows;
    EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace zelvar::test
