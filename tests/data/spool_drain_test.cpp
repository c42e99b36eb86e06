/*
 * Tests drainSpool against a real spool file, with a callback standing in for the database. The
 * callback answers Written, Refused or DatabaseAway for a row; draining then drops the row, sets
 * it aside in the rejected file, or stops with the row still in place. The tests read the file
 * from disk during or after the drain, because what matters is what a restarted process would
 * find.
 */
#include "data/spool_drain.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "data/history_spool.h"

namespace zelvar {
namespace {

using R = SpoolRowResult;

// Differs by n in the time and the badge: row 2 has second 2 and badge 1002. n must stay below 60
// to give a valid time, and a test gets n back as badge minus 1000.
HistoryRecord row(int n) {
    HistoryRecord r;
    r.dataHora = QDateTime(QDate(2026, 1, 5), QTime(8, 0, n));
    r.cracha = QString::number(1000 + n);
    r.sentido = "E";
    r.estado = "L";
    r.terminal = 3;
    return r;
}

QStringList badges(const QList<HistoryRecord>& rows) {
    QStringList b;
    for (const auto& r : rows) b << r.cracha;
    return b;
}

// A spool holding rows 1..4, in that order.
struct Fixture {
    QTemporaryDir dir;
    HistorySpool spool{dir.filePath("pendentes.jsonl")};
    QStringList log;

    Fixture() {
        for (int n = 1; n <= 4; ++n) EXPECT_TRUE(spool.append(row(n)));
    }

    // Reads the file again, as a process starting now would.
    QList<HistoryRecord> onDisk() const { return HistorySpool(spool.filePath()).load(); }
    // Refused rows are set aside in the spool's own line format, so a second HistorySpool on that
    // path can read them.
    QList<HistoryRecord> rejected() const { return HistorySpool(spool.rejectedFilePath()).load(); }

    // The log callback captures this, so the returned SpoolDrain must not outlive the fixture.
    SpoolDrain drain(std::function<R(const HistoryRecord&, QString*)> write) {
        SpoolDrain d;
        d.write = std::move(write);
        d.log = [this](const QString& line) { log << line; };
        d.unreadableLine = "ilegível, movida para %1";
        d.refusedLine = [](const HistoryRecord& r, const QString& why, const QString& file) {
            return QString("recusado %1 (%2) para %3").arg(r.cracha, why, file);
        };
        return d;
    }
};

TEST(SpoolDrain, WritesInOrderStopsWhenAwayAndSetsRefusedRowsAside) {
    struct Case {
        const char* name;
        // Its length is also the expected number of offers: after DatabaseAway nothing more may be
        // offered.
        std::vector<R> answers;  // one per row offered, in order
        int written;
        QStringList left;
        QStringList rejected;
    };
    const std::vector<Case> cases = {
        {"all taken", {R::Written, R::Written, R::Written, R::Written}, 4, {}, {}},
        {"away at the third", {R::Written, R::Written, R::DatabaseAway}, 2, {"1003", "1004"}, {}},
        {"away at once", {R::DatabaseAway}, 0, {"1001", "1002", "1003", "1004"}, {}},
        {"one refused", {R::Written, R::Refused, R::Written, R::Written}, 3, {}, {"1002"}},
        {"refused then away", {R::Refused, R::DatabaseAway}, 0, {"1002", "1003", "1004"}, {"1001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        QStringList offered;
        const SpoolDrain d = f.drain([&](const HistoryRecord& r, QString* why) {
            // Whenever a row is offered, the file already holds it and all rows behind
            // it, and nothing before it: a crash here loses nothing and writes nothing
            // twice but this row.
            EXPECT_EQ(badges(f.onDisk()),
                      QStringList({"1001", "1002", "1003", "1004"}).mid(qsizetype(offered.size())));
            offered << r.cracha;
            // at throws if a row is offered beyond the listed answers, which fails the test
            // instead of reading past the end.
            const R answer = c.answers.at(size_t(offered.size() - 1));
            if (answer == R::Refused) *why = "chave duplicada";
            return answer;
        });

        // Refused rows do not count as written. For "refused then away", 1001 goes to the rejected
        // file, 1002 is offered and kept, and the result is 0.
        EXPECT_EQ(drainSpool(f.spool, d), c.written);
        EXPECT_EQ(offered.size(), qsizetype(c.answers.size()));
        EXPECT_EQ(badges(f.onDisk()), c.left);
        EXPECT_EQ(f.spool.isEmpty(), c.left.isEmpty());
        EXPECT_EQ(badges(f.rejected()), c.rejected);
        // A refused row is set aside whole, and said so in the log.
        for (qsizetype i = 0; i < c.rejected.size(); ++i) {
            const QString& b = c.rejected.at(i);
            EXPECT_EQ(f.rejected().at(i), row(b.toInt() - 1000));
            EXPECT_TRUE(f.log.contains(QString("recusado %1 (chave duplicada) para %2")
                                           .arg(b, f.spool.rejectedFilePath())))
                << f.log.join('\n').toStdString();
        }
        // A database that is away is not logged either.
        if (c.rejected.isEmpty()) {
            EXPECT_TRUE(f.log.isEmpty()) << f.log.join('\n').toStdString();
        }
    }
}

TEST(SpoolDrain, UnreadableLinesAreSetAsideAndTheRowsAroundThemWritten) {
    Fixture f;
    {
        QFile file(f.spool.filePath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Ends with a line break, so the append of row 5 starts on a new line and the rejected
        // file can be compared byte for byte.
        file.write("{\"dataHora\":\"2026-01-05T08:\n");  // cut short by a crash
    }
    ASSERT_TRUE(f.spool.append(row(5)));

    QStringList offered;
    const SpoolDrain d = f.drain([&](const HistoryRecord& r, QString*) {
        offered << r.cracha;
        return R::Written;
    });
    EXPECT_EQ(drainSpool(f.spool, d), 5);
    EXPECT_EQ(offered, QStringList({"1001", "1002", "1003", "1004", "1005"}));
    EXPECT_TRUE(f.spool.isEmpty());

    QFile rejected(f.spool.rejectedFilePath());
    ASSERT_TRUE(rejected.open(QIODevice::ReadOnly));
    EXPECT_EQ(rejected.readAll(), QByteArray("{\"dataHora\":\"2026-01-05T08:\n"));
    EXPECT_EQ(f.log, QStringList({"ilegível, movida para " + f.spool.rejectedFilePath()}));
}

TEST(SpoolDrainDeathTest, AProcessThatDiesMidDrainLeavesTheRestForTheNextStart) {
    Fixture f;
    int offered = 0;
    const SpoolDrain dying = f.drain([&](const HistoryRecord&, QString*) {
        // _Exit runs no destructors or exit handlers, as in a kill, so the temporary directory
        // survives and nothing is flushed late.
        if (++offered == 3) std::_Exit(3);  // killed while writing the third row
        return R::Written;
    });
    // EXPECT_EXIT runs the drain in a forked child, so its file changes remain while the parent's
    // offered stays 0. This needs the fast death-test style: a re-executed child would build its
    // own Fixture in another directory.
    EXPECT_EXIT(drainSpool(f.spool, dying), testing::ExitedWithCode(3), "");

    // The next start finds the row in flight and the one behind it, in order, and no
    // half-written copy beside them.
    EXPECT_EQ(badges(f.onDisk()), QStringList({"1003", "1004"}));
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList({"pendentes.jsonl"}));
    QStringList offeredAfter;
    const SpoolDrain next = f.drain([&](const HistoryRecord& r, QString*) {
        offeredAfter << r.cracha;
        return R::Written;
    });
    EXPECT_EQ(drainSpool(f.spool, next), 2);
    EXPECT_EQ(offeredAfter, QStringList({"1003", "1004"}));
    EXPECT_TRUE(f.spool.isEmpty());
}

}  // namespace
}  // namespace zelvar
