/*
 * Checks when LiberacaoAgendamento may turn a refusal into a release: the result code goes in by
 * reference and becomes 0 on a grant or stays untouched. The first test uses the database's own
 * procedure, the second replaces it to control its answer.
 */
#include "data_module_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(DataModuleTest, ScheduledReleaseLiftsOnlyTimeRuleRefusals) {
    // In force from yesterday to tomorrow, so the test does not depend on the clock.
    sql("INSERT INTO LIBERACOES_AGENDADAS (CODIGO, CODPEDESTRE, INICIO, FIM) VALUES "
        "(1, 10, DATEADD(-1 DAY TO CURRENT_TIMESTAMP), DATEADD(1 DAY TO CURRENT_TIMESTAMP))");
    struct Case {
        int resultado;
        int codPedestre;
        int expected;
        bool granted;
    };
    const Case cases[] = {
        {2, 10, 0, true},     // outside hours, release in force
        {11, 10, 0, true},    // double exit
        {1, 10, 1, false},    // not registered is never offered
        {45, 10, 45, false},  // inactive is never offered
        {2, 12, 2, false},    // no release for this person
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resultado << " for " << c.codPedestre);
        int resultado = c.resultado;
        EXPECT_EQ(dm->LiberacaoAgendamento(resultado, c.codPedestre), c.granted);
        EXPECT_EQ(resultado, c.expected);
    }
}

TEST_F(DataModuleTest, ScheduledReleaseCannotTurnARefusalIntoAnother) {
    // Result 2 can be lifted for person 10, as the first test shows, so the refusal here comes
    // from the procedure's answer: 5 or NULL must count as no release.
    for (const char* answer : {"5", "NULL"}) {
        SCOPED_TRACE(answer);
        sql(QString("CREATE OR ALTER PROCEDURE SP_VERIFICA_LIBERACAO (INRESULTADO INTEGER, "
                    "INCOD_PEDESTRE INTEGER) RETURNS (OUT_RESULTADO INTEGER) AS "
                    "BEGIN OUT_RESULTADO = %1; END")
                .arg(answer));
        int resultado = 2;
        EXPECT_FALSE(dm->LiberacaoAgendamento(resultado, 10));
        EXPECT_EQ(resultado, 2);
    }
}

}  // namespace
}  // namespace zelvar::test
