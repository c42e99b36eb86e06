#include <QFile>

#include "common/clock.h"
#include "data_module_fixture.h"

namespace zelvar::test {
namespace {

HistoricoPassagem passagem(const QString& cracha, int minuto) {
    HistoricoPassagem p;
    p.cracha = cracha;
    p.sentido = 'E';
    p.estado = 'L';
    p.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(8, minuto));
    p.numTerminal = 1;
    p.tabela = 3;
    p.origem = "2";
    p.liberadoMestre = "N";
    return p;
}

QStringList historyBadges(TDMTop& dm) {
    QStringList badges;
    QSqlQuery q(dm.database());
    q.exec("SELECT CRACHA FROM HISTORICO ORDER BY ACESSO");
    while (q.next()) badges << q.value(0).toString();
    return badges;
}

TEST_F(DataModuleTest, PassagesWrittenWhileTheDatabaseIsAwayAreKeptAndLandInOrder) {
    ManualClock manual;
    ScopedClock scoped(manual);
    ASSERT_GT(dm->GravaHistoricoTop(passagem("A", 0)), 0);

    // The database goes away: the file is no longer where the settings say. No connection
    // may stay attached, or the engine would still find it by its name.
    db.open().close();
    dm->Desconectar();
    const QString away = db.path() + ".away";
    ASSERT_TRUE(QFile::rename(db.path(), away));
    notifier.messages.clear();
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    manual.advanceSeconds(10);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("C", 2)), 0);
    EXPECT_FALSE(dm->spool().isEmpty());
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(logLines.filter(dm->spool().filePath()).size() >= 2)
        << logLines.join('\n').toStdString();

    // A restart while it is still away keeps the rows.
    dm = makeModule();
    EXPECT_FALSE(dm->Conectar());
    EXPECT_EQ(dm->spool().load().size(), 2);

    // It is back: the start-up writes the waiting rows first, oldest first.
    ASSERT_TRUE(QFile::rename(away, db.path()));
    ASSERT_TRUE(dm->Conectar());
    EXPECT_TRUE(dm->spool().isEmpty());
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
    ASSERT_EQ(notifier.messages.size(), 2);  // the main application hears of both
    EXPECT_EQ(std::get<0>(notifier.messages[0]), kMsgAccessRecorded);

    // Away again while running; once it answers, the next passage follows the waiting one.
    dm->Desconectar();
    ASSERT_TRUE(QFile::rename(db.path(), away));
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("D", 3)), 0);
    ASSERT_TRUE(QFile::rename(away, db.path()));
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("E", 4)), 0);  // too soon to retry: queued behind D
    manual.advanceMs(TDMTop::kReconnectIntervalMs);
    EXPECT_GT(dm->GravaHistoricoTop(passagem("F", 5)), 0);
    EXPECT_TRUE(dm->spool().isEmpty());
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C", "D", "E", "F"}));

    QSqlQuery q(dm->database());
    ASSERT_TRUE(q.exec("SELECT CODHORARIO, DATAHORA FROM HISTORICO WHERE CRACHA = 'D'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toDateTime(), passagem("D", 3).horarioPassagem);
}

TEST_F(DataModuleTest, ARowTheDatabaseRefusesIsSetAsideAndDoesNotBlockTheOthers) {
    HistoryRecord bad;
    bad.dataHora = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    bad.cracha = "X";
    bad.terminal = 70000;  // does not fit the terminal column
    HistoryRecord good = bad;
    good.cracha = "Y";
    good.terminal = 1;
    HistorySpool spool(dm->spool().filePath());
    ASSERT_TRUE(spool.append(bad));
    ASSERT_TRUE(spool.append(good));
    EXPECT_EQ(dm->EscreveSpool(), 1);
    EXPECT_TRUE(dm->spool().isEmpty());
    EXPECT_EQ(historyBadges(*dm), QStringList({"Y"}));
    EXPECT_TRUE(QFile::exists(spool.rejectedFilePath()));
}

}  // namespace
}  // namespace zelvar::test
