// Two servers of a pair on one private Firebird server, in this process: the lease is
// taken, watched and given back on a clock moved by hand, and every journal group of a
// server commits only under its own generation. A server whose lease was taken while it
// was paused (or whose renewals were late) writes nothing; a takeover that comes while a
// group is between its check and its commit waits for the group or wins and refuses it,
// never both; and the two servers' journals never hide each other's records.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "common/clock.h"
#include "data/database_settings.h"
#include "data/journal_writer.h"
#include "data/server_lease.h"
#include "server_fixture.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

constexpr qint64 kLease = 4000;
constexpr int kBoundMs = 60000;

class ServerPairTest : public FirebirdServerTest {
  protected:
    void SetUp() override {
        ensureApp();
        FirebirdServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings = readDatabaseSettings(home.path(), QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(settings.problem.isEmpty()) << settings.problem.toStdString();
    }
    void TearDown() override {
        for (const QString& nome : abertas) {
            QSqlDatabase::database(nome, false).close();
            QSqlDatabase::removeDatabase(nome);
        }
    }

    QSqlDatabase conexao(const QString& nome) {
        if (!QSqlDatabase::contains(nome)) abertas << nome;
        return namedConnection(nome);
    }

    // Passages of a batch of one server's journal, numbered from `first`.
    static QList<JournalRecord> passagens(const QString& batch, int first, int count) {
        QList<JournalRecord> grupo;
        for (int i = first; i < first + count; ++i) {
            JournalRecord r;
            r.lane = JournalLane::Passage;
            r.key = SpoolKey{batch, i};
            HistoricoPassagem h;
            h.horarioPassagem = QDateTime(QDate(2026, 1, 5), QTime(7, 0)).addSecs(i);
            h.cracha = QStringLiteral("0000000000001001");
            h.sentido = QLatin1Char('E');
            h.estado = QLatin1Char('L');
            h.numTerminal = 2;
            h.msgErro = batch;  // whose journal wrote it
            r.row = h;
            grupo.append(r);
        }
        return grupo;
    }

    JournalWriter::Outcome gravar(JournalWriter& w, const QList<JournalRecord>& grupo) {
        w.submit(JournalLane::Passage, grupo, settings, true, {});
        const auto feito = w.waitForOutcome(kBoundMs);
        EXPECT_TRUE(feito.has_value());
        return feito.value_or(JournalWriter::Outcome{});
    }

    int linhas(const QString& batch) {
        QSqlQuery q(conexao("leitor"));
        q.prepare("SELECT COUNT(*) FROM HISTORICO WHERE MSGERRO = ?");
        q.addBindValue(batch);
        EXPECT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        const int n = q.value(0).toInt();
        conexao("leitor").commit();
        return n;
    }

    // A round of a server's lease thread, on its own connection.
    void rodada(ServerLease& lease) {
        lease.runOnce(conexao(QStringLiteral("lease-%1").arg(lease.self())));
    }

    DatabaseSettings settings;
    QStringList abertas;
};

// The whole story of a pause: server 1 active and writing, then silent; server 2 takes the
// lease only after the lease time on its own clock; the paused server's next group is
// refused, and its next round makes it standby.
TEST_F(ServerPairTest, APausedActiveWritesNothingOnceTheStandbyTookOver) {
    ManualClock relogio;
    ScopedClock escopo(relogio);
    ServerLease um(1, kLease, settings);
    ServerLease dois(2, kLease, settings);
    QList<std::pair<bool, qint64>> mudancas;
    QObject::connect(&um, &ServerLease::roleChanged, &um,
                     [&](bool ativo, qint64 geracao, const QString&) {
                         mudancas.append({ativo, geracao});
                     });

    rodada(um);  // the lease was never taken: at once
    ASSERT_EQ(um.generation(), 1);
    EXPECT_TRUE(um.mayAct());
    rodada(dois);
    EXPECT_EQ(dois.generation(), 0);
    EXPECT_EQ(dois.holderSeen(), 1);

    JournalWriter escritorUm;
    escritorUm.setFence([&um](QSqlDatabase db, QString* why) { return um.fenceWrite(db, why); }, 1);
    EXPECT_EQ(gravar(escritorUm, passagens("A", 1, 3)).status, JournalWriter::Status::Done);
    EXPECT_EQ(linhas("A"), 3);

    // Server 1 renews for a while, then stops (SIGSTOP): server 2 keeps looking.
    for (int s = 0; s < 3; ++s) {
        relogio.advanceMs(1000);
        rodada(um);
        rodada(dois);
        EXPECT_EQ(dois.generation(), 0) << "while server 1 renews, second " << s;
    }
    for (int s = 0; s < 3; ++s) {
        relogio.advanceMs(1000);
        rodada(dois);
        EXPECT_EQ(dois.generation(), 0) << "the lease has not run out yet, second " << s;
    }
    relogio.advanceMs(1000);
    rodada(dois);
    ASSERT_EQ(dois.generation(), 2);
    EXPECT_TRUE(dois.mayAct());

    // Server 1 resumes with a group already in hand: refused, nothing of it written.
    const auto recusado = gravar(escritorUm, passagens("A", 4, 2));
    EXPECT_EQ(recusado.status, JournalWriter::Status::Fenced);
    EXPECT_EQ(recusado.written, 0);
    EXPECT_EQ(linhas("A"), 3);
    // Its next round: standby, told once.
    rodada(um);
    EXPECT_EQ(um.generation(), 0);
    EXPECT_FALSE(um.mayAct());
    rodada(um);
    const QList<std::pair<bool, qint64>> esperadas{{true, 1}, {false, 1}};
    EXPECT_EQ(mudancas, esperadas);

    // The new active writes under its generation and its own marks.
    JournalWriter escritorDois;
    escritorDois.setFence(
        [&dois](QSqlDatabase db, QString* why) { return dois.fenceWrite(db, why); }, 2);
    EXPECT_EQ(gravar(escritorDois, passagens("B", 1, 2)).status, JournalWriter::Status::Done);
    EXPECT_EQ(linhas("B"), 2);
}

// The check is the database's, not only the server's own clock: a server that still
// believes it may act (its clock runs slow, say) is refused once the row holds another
// generation.
TEST_F(ServerPairTest, TheFenceIsCheckedInTheGroupsOwnTransaction) {
    ManualClock relogio;
    ScopedClock escopo(relogio);
    ServerLease um(1, kLease, settings);
    rodada(um);
    ASSERT_EQ(um.generation(), 1);
    JournalWriter escritor;
    escritor.setFence([&um](QSqlDatabase db, QString* why) { return um.fenceWrite(db, why); }, 1);

    // A takeover in flight, not committed yet: the group's check waits for it.
    QSqlDatabase outro = conexao("outro");
    ASSERT_TRUE(outro.transaction());
    QSqlQuery toma(outro);
    ASSERT_TRUE(
        toma.exec("UPDATE SERVIDOR_ATIVO SET GERACAO = GERACAO + 1, SERVIDOR = 2 WHERE CODIGO = 1"))
        << toma.lastError().text().toStdString();
    escritor.submit(JournalLane::Passage, passagens("A", 1, 5), settings, true, {});
    QElapsedTimer t;
    t.start();
    bool esperando = false;
    while (!esperando && t.elapsed() < kBoundMs) {
        QSqlQuery q(conexao("leitor"));
        esperando = q.exec(
                        "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                        "MON$SQL_TEXT CONTAINING 'GERACAO = GERACAO'") &&
                    q.next() && q.value(0).toInt() > 0;
        conexao("leitor").commit();
        if (!esperando) QThread::msleep(10);
    }
    ASSERT_TRUE(esperando) << "the group's check never met the takeover's lock";
    EXPECT_TRUE(um.mayAct());
    ASSERT_TRUE(outro.commit());

    const auto feito = escritor.waitForOutcome(kBoundMs);
    ASSERT_TRUE(feito.has_value());
    EXPECT_EQ(feito->status, JournalWriter::Status::Fenced) << feito->why.toStdString();
    EXPECT_EQ(linhas("A"), 0);
}

// A planned stop gives the lease back: the standby takes it at its next look, without
// waiting for the lease time; the journal's records of the stopped server wait, fenced,
// until it is active again, and are then written once.
TEST_F(ServerPairTest, AReleasedLeaseIsTakenAtOnceAndTheRecordsWaitForTheirServer) {
    ManualClock relogio;
    ScopedClock escopo(relogio);
    ServerLease um(1, kLease, settings);
    ServerLease dois(2, kLease, settings);
    rodada(um);
    rodada(dois);
    ASSERT_EQ(um.generation(), 1);
    JournalWriter escritorUm;
    escritorUm.setFence([&um](QSqlDatabase db, QString* why) { return um.fenceWrite(db, why); }, 1);
    EXPECT_EQ(gravar(escritorUm, passagens("A", 1, 2)).status, JournalWriter::Status::Done);

    um.release(conexao("lease-1"));
    EXPECT_EQ(um.generation(), 0);
    rodada(dois);
    EXPECT_EQ(dois.generation(), 2);
    // Server 1, standby, still holds records (A:3, and A:1-2 again as after a crash).
    EXPECT_EQ(gravar(escritorUm, passagens("A", 1, 3)).status, JournalWriter::Status::Fenced);
    EXPECT_EQ(linhas("A"), 2);

    // The switch back: server 2 stops, server 1 takes over and writes what it kept.
    dois.release(conexao("lease-2"));
    rodada(um);
    ASSERT_EQ(um.generation(), 3);
    const auto feito = gravar(escritorUm, passagens("A", 1, 3));
    EXPECT_EQ(feito.status, JournalWriter::Status::Done);
    EXPECT_EQ(feito.consumed, 3);
    EXPECT_EQ(feito.written, 1);
    EXPECT_EQ(linhas("A"), 3);
}

// Each server's journal keeps the key of its last record under marks of its own: records
// of one server that come again (a crash after the commit) are recognised even after the
// other server wrote its own in between.
TEST_F(ServerPairTest, EachServersMarksRecogniseItsOwnRecords) {
    JournalWriter um;
    um.setFence({}, 1);
    JournalWriter dois;
    dois.setFence({}, 2);
    EXPECT_EQ(gravar(um, passagens("A", 1, 3)).written, 3);
    EXPECT_EQ(gravar(dois, passagens("B", 1, 2)).written, 2);
    const auto outra = gravar(um, passagens("A", 1, 4));
    EXPECT_EQ(outra.consumed, 4);
    EXPECT_EQ(outra.written, 1);
    EXPECT_EQ(gravar(dois, passagens("B", 1, 2)).written, 0);
    EXPECT_EQ(linhas("A"), 4);
    EXPECT_EQ(linhas("B"), 2);
}

}  // namespace
}  // namespace zelvar::test
