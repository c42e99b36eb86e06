// The journal on its own: what it syncs survives a reopen, a line a crash cut short never
// glues to the next, and a write the disk refuses is undone and done again later.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "data/journal.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

JournalRecord passagem(const QString& cracha) {
    JournalRecord r;
    r.lane = JournalLane::Passage;
    HistoricoPassagem row;
    row.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    row.cracha = cracha;
    row.numTerminal = 1;
    r.row = row;
    return r;
}

JournalRecord bilhete(int terminal, const QByteArray& bytes) {
    JournalRecord r;
    r.lane = JournalLane::Ticket;
    r.terminal = terminal;
    r.ticket = bytes;
    return r;
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureApp(); }
    QString caminho() const { return QDir(dir.path()).filePath("journal.jsonl"); }
    QByteArray conteudo() const {
        QFile f(caminho());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QStringList log;
    LogSink sink{[this](const QString& l) { log << l; }};
};

TEST_F(JournalTest, WhatIsSyncedIsFoundAgainInOrderAndTheBatchGoesOn) {
    SpoolKey ultima;
    {
        Journal j(caminho(), sink);
        QList<JournalRecord> antes;
        ASSERT_TRUE(j.open(&antes));
        EXPECT_TRUE(antes.isEmpty());
        JournalRecord a = passagem("A"), t = bilhete(2, QByteArray("\x01\x02", 2)),
                      b = passagem("B");
        EXPECT_EQ(j.append(a), 1u);
        EXPECT_EQ(j.append(t), 2u);
        EXPECT_EQ(j.append(b), 3u);
        EXPECT_EQ(a.key.batch, b.key.batch);
        EXPECT_LT(a.key.seq, t.key.seq);
        ASSERT_TRUE(j.waitDurable(5000));
        EXPECT_EQ(j.durableSeq(), 3u);
        ultima = b.key;
    }
    // A line a crash left half written follows them.
    {
        QFile f(caminho());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("{\"lane\":\"P\",\"key\":\"x:");
    }
    Journal j(caminho(), sink);
    QList<JournalRecord> antes;
    ASSERT_TRUE(j.open(&antes));
    ASSERT_EQ(antes.size(), 3);
    EXPECT_EQ(antes[0].row->cracha, "A");
    EXPECT_EQ(antes[1].lane, JournalLane::Ticket);
    EXPECT_EQ(antes[1].terminal, 2);
    EXPECT_EQ(antes[1].ticket, QByteArray("\x01\x02", 2));
    EXPECT_EQ(antes[2].key, ultima);
    // The cut line is set aside, and the next record starts on a line of its own with the
    // next key of the same batch.
    QFile rejeitados(j.rejectedPath());
    ASSERT_TRUE(rejeitados.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rejeitados.readAll().startsWith("{\"lane\":\"P\",\"key\":\"x:"));
    JournalRecord c = passagem("C");
    j.append(c);
    ASSERT_TRUE(j.waitDurable(5000));
    EXPECT_EQ(c.key, (SpoolKey{ultima.batch, ultima.seq + 1}));
    const QList<QByteArray> linhas = conteudo().trimmed().split('\n');
    ASSERT_EQ(linhas.size(), 4);
    for (const QByteArray& l : linhas) EXPECT_TRUE(JournalRecord::fromLine(l)) << l.constData();
}

TEST_F(JournalTest, UnreadableLinesAreSetAsideAndTheRestIsKept) {
    {
        QFile f(caminho());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(passagem("A").toLine());
        f.write("lixo\n");
        f.write("{\"lane\":\"Q\",\"key\":\"b:1\"}\n");  // no such lane
        f.write("{\"lane\":\"P\",\"key\":\"b:2\"}\n");  // a passage without its row
    }
    // A record without its key does not parse either.
    Journal j(caminho(), sink);
    QList<JournalRecord> antes;
    ASSERT_TRUE(j.open(&antes));
    EXPECT_EQ(antes.size(), 0);  // the first line had no key: given only by append
    QFile rejeitados(j.rejectedPath());
    ASSERT_TRUE(rejeitados.open(QIODevice::ReadOnly));
    EXPECT_EQ(rejeitados.readAll().count('\n'), 4);
    settle();
    EXPECT_EQ(log.filter("ilegível").size(), 1) << log.join('\n').toStdString();
}

// The disk refuses the write (a file size limit stands in for a full disk): nothing half
// written stays, the records are not durable, it says so once, and once the disk takes
// them again they are written whole and it says so.
TEST_F(JournalTest, AWriteTheDiskRefusesIsUndoneAndDoneAgainLater) {
    Journal j(caminho(), sink);
    ASSERT_TRUE(j.open(nullptr));
    JournalRecord a = passagem("A");
    j.append(a);
    ASSERT_TRUE(j.waitDurable(5000));
    const qint64 tamanho = conteudo().size();

    const auto semSinal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit antes{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antes), 0);
    const rlimit limite{rlim_t(tamanho + 10), antes.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    JournalRecord b = passagem("B"), c = passagem("C");
    j.append(b);
    j.append(c);
    EXPECT_FALSE(j.waitDurable(300));
    EXPECT_TRUE(j.failing());
    EXPECT_EQ(j.durableSeq(), 1u);
    EXPECT_EQ(conteudo().size(), tamanho) << "a half record stayed";
    j.retryNow();
    EXPECT_FALSE(j.waitDurable(200));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &antes), 0);
    std::signal(SIGXFSZ, semSinal);

    j.retryNow();
    ASSERT_TRUE(j.waitDurable(5000));
    EXPECT_FALSE(j.failing());
    const QList<QByteArray> linhas = conteudo().trimmed().split('\n');
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(JournalRecord::fromLine(linhas[2])->row->cracha, "C");
    settle();
    EXPECT_EQ(log.filter("Não foi possível gravar o diário").size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("gravado novamente").size(), 1) << log.join('\n').toStdString();
}

}  // namespace
}  // namespace zelvar::test
