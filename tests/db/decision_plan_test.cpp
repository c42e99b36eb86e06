#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include "access_call.h"
#include "dbadmin/index_statistics.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// A site with a busy day: 200 people on terminal 1, each with a daily maximum, and
// 20 000 released passages today. Person 1 has two of them.
const std::vector<const char*> kBusyDay = {
    "INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) VALUES (1, 'Orbita', 'S')",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
    "  WHILE (I <= 200) DO BEGIN "
    "    INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, MAX_ACESSOS_DIA, INTERVALO_MINIMO) "
    "      VALUES (:I, 'P', LPAD(:I, 16, '0'), 50, 1); "
    "    INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, :I); "
    "    I = I + 1; "
    "  END "
    "END",
    "EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN "
    "  WHILE (K < 20000) DO BEGIN "
    "    INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
    "      VALUES (DATEADD(:K * 3 SECOND TO TIMESTAMP '2026-01-05 00:00:00'), "
    "      IIF(:K < 2, 1, 2 + MOD(:K, 199)), IIF(MOD(:K, 2) = 0, 'E', 'S'), 'L'); "
    "    K = K + 1; "
    "  END "
    "END",
};

// Records the connection has read so far (the engine's own counters).
qint64 recordsRead(QSqlDatabase db) {
    // The monitoring tables are a snapshot per transaction: a fresh one each time.
    EXPECT_TRUE(db.transaction());
    QSqlQuery q(db);
    qint64 reads = -1;
    if (q.exec("SELECT R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM MON$ATTACHMENTS A "
               "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID "
               "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION") &&
        q.next())
        reads = q.value(0).toLongLong();
    else
        ADD_FAILURE() << q.lastError().text().toStdString();
    q.finish();
    EXPECT_TRUE(db.commit());
    return reads;
}

// The decision reads the person's own history, not the day's: a handful of records
// whether the index statistics are those of the empty new database or fresh ones.
TEST(DecisionPlan, ReadsThePersonsHistoryNotTheDays) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kBusyDay);

    for (const bool refreshed : {false, true}) {
        SCOPED_TRACE(refreshed ? "statistics refreshed" : "statistics of the new database");
        if (refreshed) {
            ASSERT_TRUE(refreshIndexStatistics(db).ok);
        }
        askAccess(db, "1", "I", at("2026-01-05T23:00:00"), 1);  // metadata loaded once
        const qint64 before = recordsRead(db);
        const AccessAnswer a = askAccess(db, "1", "I", at("2026-01-05T23:00:00"), 1);
        const qint64 reads = recordsRead(db) - before;
        EXPECT_EQ(a.resultado, 0);
        EXPECT_EQ(a.sentido, "E");  // after the exit, and the day's entry counted
        EXPECT_LT(reads, 100) << "records read by one decision";
    }
}

// Stale statistics are those measured on far fewer rows than the table holds now.
TEST(DecisionPlan, StaleStatisticsAreReportedUntilRefreshed) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kBusyDay);

    QString error;
    QList<StaleStatistics> stale = staleIndexStatistics(db, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(stale.size(), 1);  // PEDESTRES has 200 rows: too few to matter
    EXPECT_EQ(stale[0].table, "HISTORICO");
    EXPECT_EQ(stale[0].rowsNow, 20000);

    ASSERT_TRUE(refreshIndexStatistics(db).ok);
    EXPECT_TRUE(staleIndexStatistics(db, &error).isEmpty());
    runAll(db, {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
                "SELECT DATAHORA, PEDESTRE, SENTIDO, ESTADO FROM HISTORICO",
                "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
                "SELECT FIRST 10 DATAHORA, PEDESTRE, SENTIDO, ESTADO FROM HISTORICO"});
    stale = staleIndexStatistics(db, &error);
    ASSERT_EQ(stale.size(), 1);  // 40 010 rows, measured on 20 000
    EXPECT_EQ(stale[0].rowsThen, 20000);
}

}  // namespace
}  // namespace zelvar::test
