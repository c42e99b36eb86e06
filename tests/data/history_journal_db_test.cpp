#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/clock.h"
#include "data/offline_ticket_database.h"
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

TEST_F(DataModuleTest, PassagesWrittenWhileTheDatabaseIsAwayAreJournalledAndLandInOrder) {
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
    EXPECT_EQ(dm->passagensNoDiario(), 2);
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(logLines.filter(dm->journal().path()).size() >= 2)
        << logLines.join('\n').toStdString();

    // A restart while it is still away keeps the rows.
    dm = makeModule();
    EXPECT_FALSE(dm->Conectar());
    EXPECT_EQ(dm->passagensNoDiario(), 2);

    // It is back: the waiting rows are written first, oldest first.
    ASSERT_TRUE(QFile::rename(away, db.path()));
    ASSERT_TRUE(dm->Conectar());
    EXPECT_EQ(dm->EscreveSpool(), 2);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
    ASSERT_EQ(notifier.messages.size(), 2);  // the main application hears of both
    EXPECT_EQ(std::get<0>(notifier.messages[0]), kMsgAccessRecorded);

    // Away again while running; once it answers, the next passage follows the waiting one.
    dm->Desconectar();
    ASSERT_TRUE(QFile::rename(db.path(), away));
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("D", 3)), 0);
    ASSERT_TRUE(QFile::rename(away, db.path()));
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("E", 4)), 0);  // behind D, never before it
    EXPECT_EQ(dm->EscreveSpool(), 2);
    // The module's own connection is reopened once the reconnect interval has passed.
    manual.advanceMs(TDMTop::kReconnectIntervalMs);
    EXPECT_GT(dm->GravaHistoricoTop(passagem("F", 5)), 0);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C", "D", "E", "F"}));

    QSqlQuery q(dm->database());
    ASSERT_TRUE(
        q.exec("SELECT CODHORARIO, DATAHORA FROM HISTORICO WHERE CRACHA = '000000000000000D'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toDateTime(), passagem("D", 3).horarioPassagem);
}

// An older site's spool is taken into the journal once; a row the database refuses is set
// aside and does not block the others.
TEST_F(DataModuleTest, AnOlderSpoolIsTakenInAndARefusedRowIsSetAside) {
    HistoricoPassagem bad;
    bad.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    bad.cracha = "X";
    bad.numTerminal = 70000;  // does not fit the terminal column
    HistoricoPassagem good = bad;
    good.cracha = "Y";
    good.numTerminal = 1;
    dm.reset();
    HistorySpool spool(QDir(db.dir()).filePath("historico-pendente.jsonl"));
    ASSERT_TRUE(spool.append(bad));
    ASSERT_TRUE(spool.append(good));
    dm = makeModule();
    ASSERT_TRUE(dm->Conectar());
    EXPECT_FALSE(QFile::exists(spool.filePath()));
    EXPECT_EQ(dm->EscreveSpool(), 1);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"Y"}));
    EXPECT_TRUE(QFile::exists(dm->journal().rejectedPath()));

    // Taken once: a restart writes nothing again.
    dm = makeModule();
    ASSERT_TRUE(dm->Conectar());
    EXPECT_EQ(dm->EscreveSpool(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"Y"}));
}

// Online passages go through the journal: nothing is in the history and nobody is told
// until the journal's writer has them in; then every row is there, in order, and the main
// application hears of each. An imported row follows them, never overtakes them.
// (This suite has no event loop: the write is asked by hand; the server stack tests run
// it on the loop.)
TEST_F(DataModuleTest, OnlinePassagesGoThroughTheJournalAndKeepTheirOrder) {
    dm->setGroupOnlineHistory(true);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("A", 0)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("C", 2)), 0);
    EXPECT_EQ(dm->passagensPendentes(), 3);

    dm->gravarPassagensPendentes();
    EXPECT_EQ(dm->passagensPendentes(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
    ASSERT_EQ(notifier.messages.size(), 3);
    EXPECT_LT(std::get<1>(notifier.messages[0]), std::get<1>(notifier.messages[2]));

    EXPECT_EQ(dm->GravaHistoricoTop(passagem("D", 3)), 0);
    HistoricoPassagem importado = passagem("E", 4);
    importado.importando = true;
    EXPECT_EQ(dm->GravaHistoricoTop(importado), 0);  // behind D
    dm->gravarPassagensPendentes();
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C", "D", "E"}));
}

// The rows are written on the writer's thread: while its commit is held up the event loop
// keeps turning and nothing is told yet; a passage is durable once its record is synced in
// the journal, before the commit. Without grouping a row is durable when the call returns.
TEST_F(DataModuleTest, APassageIsDurableOnceJournalledWhileItsCommitIsHeldUp) {
    ensureApp();
    // Another transaction holds the key the next history row will take: the writer's
    // insert waits for it.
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
    ASSERT_TRUE(waitFor([&] { return dm->passagemDuravel(b); }));
    EXPECT_TRUE(dm->passagemDuravel(a));
    EXPECT_GE(avisos, 1);
    settle();
    EXPECT_EQ(dm->passagensPendentes(), 2);
    EXPECT_TRUE(notifier.messages.isEmpty());
    EXPECT_TRUE(historyBadges(*dm).isEmpty());

    ASSERT_TRUE(blocker.rollback());
    ASSERT_TRUE(waitFor([&] { return dm->passagensPendentes() == 0; }));
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B"}));
    EXPECT_EQ(notifier.messages.size(), 2);

    dm->setGroupOnlineHistory(false);
    const int antes = avisos;
    dm->GravaHistoricoTop(passagem("C", 2));
    EXPECT_TRUE(dm->passagemDuravel(dm->marcaUltimaPassagem()));
    EXPECT_EQ(avisos, antes + 1);
    dm->setAoTornarDuravel({});
}

// A group that meets a database gone away is not lost: its rows wait in the journal, in
// order, across a restart, and land when it answers again.
TEST_F(DataModuleTest, AGroupThatFindsTheDatabaseAwayWaitsInTheJournal) {
    dm->setGroupOnlineHistory(true);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("A", 0)), 0);
    dm->Desconectar();  // writes A before the connection closes
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    db.open().close();
    const QString away = db.path() + ".away";
    ASSERT_TRUE(QFile::rename(db.path(), away));

    EXPECT_EQ(dm->GravaHistoricoTop(passagem("B", 1)), 0);
    EXPECT_EQ(dm->GravaHistoricoTop(passagem("C", 2)), 0);
    dm->gravarPassagensPendentes();
    EXPECT_EQ(dm->passagensNoDiario(), 2);

    dm = makeModule();
    ASSERT_TRUE(QFile::rename(away, db.path()));
    ASSERT_TRUE(dm->Conectar());
    EXPECT_EQ(dm->EscreveSpool(), 2);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
}

// A record whose group was committed although the commit was reported failed (or the
// process died before the journal knew) is recognised by its key: it lands once.
TEST_F(DataModuleTest, ARecordAlreadyInTheDatabaseIsRecognisedByItsKey) {
    dm->setGroupOnlineHistory(true);
    dm->GravaHistoricoTop(passagem("A", 0));
    dm->GravaHistoricoTop(passagem("B", 1));
    const QByteArray diario = [&] {
        dm->journal().waitDurable(5000);
        QFile f(dm->journal().path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    dm->gravarPassagensPendentes();
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B"}));
    // A crash before the journal learnt that both are in: the next start finds them again.
    dm.reset();
    {
        QFile f(QDir(db.dir()).filePath("journal.jsonl"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(diario + "{\"lane\":\"P\",\"key\":\"cut");  // and a line cut short
    }
    dm = makeModule();
    ASSERT_TRUE(dm->Conectar());
    EXPECT_EQ(dm->passagensNoDiario(), 2);
    EXPECT_EQ(dm->EscreveSpool(), 0);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B"}));
    dm->GravaHistoricoTop(passagem("C", 2));
    dm->gravarPassagensPendentes();
    EXPECT_EQ(historyBadges(*dm), QStringList({"A", "B", "C"}));
}

// With the passages in the journal, a badge the urn keeps is disabled behind its passage by
// the journal's writer: nothing changes until the writer has them, then both are in.
TEST_F(DataModuleTest, ABadgeIsDisabledBehindItsPassageThroughTheJournal) {
    dm->setGroupOnlineHistory(true);
    HistoricoPassagem urna = passagem("123", 0);
    urna.cracha = "0000000000000123";
    dm->GravaHistoricoTop(urna);
    EXPECT_TRUE(dm->ChecaDesabilitarCracha("123"));
    EXPECT_TRUE(dm->ChecaDesabilitarCracha("789"));  // not marked: untouched
    EXPECT_EQ(dm->passagensNoDiario(), 3);
    EXPECT_TRUE(scalar("SELECT CRACHA_DESABILITADO FROM PEDESTRES WHERE CODIGO = 10").isNull());

    EXPECT_EQ(dm->EscreveSpool(), 3);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), QStringList({"123"}));
    EXPECT_EQ(
        scalar("SELECT CRACHA_DESABILITADO FROM PEDESTRES WHERE CODIGO = 10").toString().trimmed(),
        "S");
    EXPECT_TRUE(scalar("SELECT CRACHA_DESABILITADO FROM PEDESTRES WHERE CODIGO = 12").isNull());
}

// A stop with everything in the database leaves the journal empty, so a database restored
// or replaced meanwhile never gets those rows again; one with rows still waiting keeps them.
TEST_F(DataModuleTest, AStopLeavesTheJournalEmptyOnlyWhenEverythingIsIn) {
    const QString caminho = dm->journal().path();
    dm->setGroupOnlineHistory(true);
    dm->GravaHistoricoTop(passagem("A", 0));
    dm.reset();
    EXPECT_EQ(QFileInfo(caminho).size(), 0);

    dm = makeModule();
    ASSERT_TRUE(dm->Conectar());
    EXPECT_EQ(historyBadges(*dm), QStringList({"A"}));
    db.open().close();
    dm->Desconectar();
    const QString away = db.path() + ".away";
    ASSERT_TRUE(QFile::rename(db.path(), away));
    dm->setGroupOnlineHistory(true);
    dm->GravaHistoricoTop(passagem("B", 1));
    dm.reset();
    EXPECT_GT(QFileInfo(caminho).size(), 0);
    ASSERT_TRUE(QFile::rename(away, db.path()));
}

// Stored tickets that trickle in are gathered for a moment before they go to the
// database; a stop (or anyone who asks for the journal to be written) does not wait for
// company: every ticket goes in before it returns.
TEST_F(DataModuleTest, WritingTheJournalTakesTicketsStillBeingGathered) {
    dm->setTicketImport([](OfflineTicketDatabase& banco, const HistoricoPassagem& row,
                           const QString&) { banco.gravarHistorico(row); });
    for (int i = 0; i < 3; ++i) {
        JournalRecord r;
        r.lane = JournalLane::Ticket;
        HistoricoPassagem row;
        row.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, i));
        row.cracha = QStringLiteral("%1").arg(201 + i);
        row.sentido = QLatin1Char('E');
        row.estado = QLatin1Char('L');
        row.numTerminal = 4;
        row.origem = QStringLiteral("C");
        r.row = row;
        r.terminal = 4;
        r.line = "linha";
        r.day = QDate(2026, 3, 2);
        ASSERT_TRUE(dm->journalTicket(r, {}));
    }
    EXPECT_EQ(dm->EscreveSpool(), 3);
    EXPECT_EQ(dm->bilhetesNoDiario(), 0);
    EXPECT_EQ(historyBadges(*dm), (QStringList{"201", "202", "203"}));
}

// A passage an earlier run journalled and could not put into the database holds its
// person's next decision, as a passage of this run does: the decision waits until the row
// is in (the journal's writer is held here by a lock of the test); another person's
// decision does not wait.
TEST_F(DataModuleTest, AnEarlierRunsPassageHoldsItsPersonsNextDecision) {
    ensureApp();
    const QString caminho = dm->journal().path();
    dm->encerrarDiario();
    dm.reset();
    {
        JournalRecord r;
        r.lane = JournalLane::Passage;
        r.key = SpoolKey{QStringLiteral("lote-anterior"), 1};
        HistoricoPassagem row;
        row.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, 0));
        row.cracha = QStringLiteral("0000000000000123");
        row.sentido = QLatin1Char('E');
        row.estado = QLatin1Char('L');
        row.numTerminal = 1;
        row.origem = QStringLiteral("T");
        r.row = row;
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(r.toLine() + '\n');
    }
    QSqlDatabase trava = QSqlDatabase::cloneDatabase(db.open(), QStringLiteral("trava-anterior"));
    ASSERT_TRUE(trava.open());
    ASSERT_TRUE(trava.transaction());
    {
        QSqlQuery q(trava);
        ASSERT_TRUE(
            q.exec("UPDATE OR INSERT INTO BILHETES_COLETADOS (TERMINAL, BILHETE) VALUES "
                   "(-2, '00') MATCHING (TERMINAL)"))
            << q.lastError().text().toStdString();
    }
    dm = makeModule();
    dm->setDecisionGateway(true, 60);
    ASSERT_TRUE(dm->Conectar(&error)) << error.toStdString();
    ASSERT_EQ(dm->passagensNoDiario(), 1);

    const auto pedido = [](const char* cracha) {
        DecisionRequest r;
        r.entrada.cracha = QString::fromLatin1(cracha);
        r.entrada.sentido = QStringLiteral("E");
        r.entrada.terminal = 1;
        return r;
    };
    auto jose = dm->askDecision(pedido("0000000000000123"), [] {});
    auto rui = dm->askDecision(pedido("0000000000000789"), [] {});
    ASSERT_TRUE(jose && rui);
    ASSERT_TRUE(waitFor([&] { return rui->answer().has_value(); }))
        << "another person's decision waited";
    EXPECT_FALSE(jose->answer()) << "decided before the earlier run's passage was in";
    ASSERT_TRUE(trava.rollback());
    ASSERT_TRUE(waitFor([&] { return jose->answer().has_value(); }, 10000));
    EXPECT_EQ(dm->passagensNoDiario(), 0);
}

}  // namespace
}  // namespace zelvar::test
