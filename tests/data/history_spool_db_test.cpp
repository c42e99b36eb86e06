#include <QFile>

#include "common/clock.h"
#include "data_module_fixture.h"
#include "support/event_loop.h"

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

// The history's badges in their order, as the tests name them: the database keeps a
// badge as 16 characters, left-filled with '0'.
QStringList historyBadges(TDMTop& dm) {
    QStringList badges;
    QSqlQuery q(dm.database());
    q.exec("SELECT CRACHA FROM HISTORICO ORDER BY ACESSO");
    while (q.next()) {
        QString badge = q.value(0).toString();
        EXPECT_EQ(badge.size(), 16) << badge.toStdString();
        while (badge.size() > 1 && badge.startsWith('0')) badge.remove(0, 1);
        badges << badge;
    }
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
    ASSERT_TRUE(
        q.exec("SELECT CODHORARIO, DATAHORA FROM HISTORICO WHERE CRACHA = '000000000000000D'"));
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

// Online passages of one turn of the event loop share one commit: nothing is in the
// history and nobody is told until the turn ends; then every row is there, in order, and
// the main application hears of each. An imported row is written at once, after them.
// (This suite has no event loop: the end of the turn is called by hand; the server stack
// tests run it on the loop.)
TEST_F(DataModuleTest, OnlinePassagesOfOneTurnShareACommitAndKeepTheirOrder) {
    dm->setGroupOnlineHistory(true);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("A", 0)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("C", 2)), 0);
    EXPECT_EQ(dm->passagensPendentes(), 3);
    EXPECT_TRUE(historyBadges(*dm).isEmpty());
    EXPECT_TRUE(notifier.messages.isEmpty());

    dm->gravarPassagensPendentes();
    EXPECT_EQ(dm->passagensPendentes(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
    ASSERT_EQ(notifier.messages.size(), 3);
    EXPECT_LT(std::get<1>(notifier.messages[0]), std::get<1>(notifier.messages[2]));

    // Queued rows go before an imported one, which is written at once.
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("D", 3)), 0);
    HistoricoPassagem importado = passagem("E", 4);
    importado.importando = true;
    EXPECT_GT(dm->GravaHistoricoTop(importado), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C", "D", "E"}));
}

// The group is committed on the writer's thread: while its commit is held up the event
// loop keeps turning, nothing is told yet, and an imported row written at once waits
// for the group and lands after it.
TEST_F(DataModuleTest, AGroupInFlightDoesNotHoldTheLoopAndAnImportedRowFollowsIt) {
    ensureApp();
    // Another transaction holds the key the next history row will take: the group's
    // insert waits for it.
    QSqlDatabase blocker = db.open();
    ASSERT_TRUE(blocker.transaction());
    QSqlQuery hold(blocker);
    ASSERT_TRUE(
        hold.exec("INSERT INTO HISTORICO (ACESSO, DATAHORA, CRACHA) "
                  "SELECT GEN_ID(GEN_HISTORICO, 0) + 1, CURRENT_TIMESTAMP, 'Z' FROM RDB$DATABASE"))
        << hold.lastError().text().toStdString();

    dm->setGroupOnlineHistory(true);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("A", 0)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    settle();  // the loop turns: the group is handed over and the caller goes on
    EXPECT_EQ(dm->passagensPendentes(), 2);
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(historyBadges(*dm).isEmpty());

    ASSERT_TRUE(blocker.rollback());
    HistoricoPassagem importado = passagem("C", 2);
    importado.importando = true;
    EXPECT_GT(dm->GravaHistoricoTop(importado), 0);
    EXPECT_EQ(dm->passagensPendentes(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
    ASSERT_EQ(notifier.messages.size(), 2);  // told of the group's rows before C was written
    EXPECT_LT(std::get<1>(notifier.messages[0]), std::get<1>(notifier.messages[1]));
}

// A passage is durable once its group is committed: until then its mark says it is not,
// the listener is told when it becomes durable (once per group), and every earlier mark
// is durable with it. A row that goes to the spool is durable as soon as it is there.
TEST_F(DataModuleTest, APassageIsDurableOnceItsGroupIsCommittedOrSpooled) {
    ensureApp();
    QSqlDatabase blocker = db.open();
    ASSERT_TRUE(blocker.transaction());
    QSqlQuery hold(blocker);
    ASSERT_TRUE(
        hold.exec("INSERT INTO HISTORICO (ACESSO, DATAHORA, CRACHA) "
                  "SELECT GEN_ID(GEN_HISTORICO, 0) + 1, CURRENT_TIMESTAMP, 'Z' FROM RDB$DATABASE"))
        << hold.lastError().text().toStdString();
    int avisos = 0;
    dm->setAoTornarDuravel([&] { ++avisos; });
    dm->setGroupOnlineHistory(true);

    EXPECT_EQ(dm->marcaUltimaPassagem(), 0u);
    dm->GravaHistoricoTop(passagem("A", 0));
    const quint64 a = dm->marcaUltimaPassagem();
    dm->GravaHistoricoTop(passagem("B", 1));
    const quint64 b = dm->marcaUltimaPassagem();
    EXPECT_LT(a, b);
    settle();  // handed to the writer, whose insert waits for the blocker
    EXPECT_FALSE(dm->passagemDuravel(a));
    EXPECT_FALSE(dm->passagemDuravel(b));
    EXPECT_EQ(avisos, 0);

    ASSERT_TRUE(blocker.rollback());
    ASSERT_TRUE(waitFor([&] { return avisos > 0; }));
    EXPECT_EQ(avisos, 1);
    EXPECT_TRUE(dm->passagemDuravel(a));
    EXPECT_TRUE(dm->passagemDuravel(b));
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B"}));

    // Without grouping a row is durable when the call returns.
    dm->setGroupOnlineHistory(false);
    dm->GravaHistoricoTop(passagem("C", 2));
    EXPECT_TRUE(dm->passagemDuravel(dm->marcaUltimaPassagem()));
    EXPECT_EQ(avisos, 2);

    // The database away: the group's rows go to the spool, and are durable there.
    db.open().close();
    dm->Desconectar();
    const QString away = db.path() + ".away";
    ASSERT_TRUE(QFile::rename(db.path(), away));
    dm->setGroupOnlineHistory(true);
    dm->GravaHistoricoTop(passagem("D", 3));
    const quint64 d = dm->marcaUltimaPassagem();
    EXPECT_FALSE(dm->passagemDuravel(d));
    ASSERT_TRUE(waitFor([&] { return dm->passagemDuravel(d); }));
    EXPECT_EQ(dm->spool().load().size(), 1);
    EXPECT_EQ(avisos, 3);
    ASSERT_TRUE(QFile::rename(away, db.path()));
    dm->setAoTornarDuravel({});
}

// A group that meets a database gone away is not lost: its rows wait in the spool, in
// order, and land when it answers again; disconnecting writes what is queued first.
TEST_F(DataModuleTest, AGroupThatFindsTheDatabaseAwayWaitsInTheSpool) {
    ManualClock manual;
    ScopedClock scoped(manual);
    dm = makeModule();  // its reconnection pacing on the manual clock
    ASSERT_TRUE(dm->Conectar());
    dm->setGroupOnlineHistory(true);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("A", 0)), 0);
    dm->Desconectar();  // writes A before the connection closes
    EXPECT_TRUE(dm->spool().isEmpty());
    db.open().close();
    const QString away = db.path() + ".away";
    ASSERT_TRUE(QFile::rename(db.path(), away));

    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("C", 2)), 0);
    dm->gravarPassagensPendentes();
    EXPECT_EQ(dm->passagensPendentes(), 0);
    EXPECT_EQ(dm->spool().load().size(), 2);

    ASSERT_TRUE(QFile::rename(away, db.path()));
    manual.advanceMs(TDMTop::kReconnectIntervalMs);
    EXPECT_EQ(dm->EscreveSpool(), 2);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
}

}  // namespace
}  // namespace zelvar::test
