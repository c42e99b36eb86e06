// The monthly ticket file's writer alone, on real files: whole lines only, nothing lost
// when a write is refused after the file opened (/dev/full), order kept across months.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/offline_ticket_file.h"

namespace zelvar::test {
namespace {

class OfflineTicketFileTest : public ::testing::Test {
  protected:
    QString pasta() const { return QDir(dir.path()).filePath("Korvel"); }
    QString pendentes() const { return QDir(dir.path()).filePath("AcessosPendentes.txt"); }
    QByteArray conteudo(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void escrever(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QStringList log;
    OfflineTicketFile arquivo{pasta(), pendentes(), [this](const QString& l) { log << l; }};
    const QDate janeiro{2026, 1, 4};
    const QDate fevereiro{2026, 2, 1};
};

// A stop in the middle of a write left a line without its end: it is cut, never glued to
// the next one (its ticket was not answered and comes again whole).
TEST_F(OfflineTicketFileTest, ALineLeftWithoutItsEndIsCutBeforeTheNext) {
    escrever(arquivo.monthFile(janeiro), "10;A;\r\n11;B");
    ASSERT_TRUE(arquivo.append("11;B;\r\n12;C;\r\n", janeiro));
    EXPECT_EQ(conteudo(arquivo.monthFile(janeiro)), "10;A;\r\n11;B;\r\n12;C;\r\n");
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains("Linha incompleta"));
}

// The month's file opens but refuses every byte: the lines wait, the file keeps nothing of
// the failed write, and they go, before newer ones, once it takes them.
TEST_F(OfflineTicketFileTest, ARefusedWriteLeavesNothingAndTheLinesWaitInOrder) {
    ASSERT_TRUE(QDir().mkpath(pasta()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), arquivo.monthFile(janeiro)));
    ASSERT_TRUE(arquivo.append("10;A;\r\n", janeiro));
    ASSERT_TRUE(arquivo.append("11;B;\r\n", janeiro));
    ASSERT_TRUE(arquivo.append("12;C;\r\n", fevereiro));
    EXPECT_TRUE(arquivo.failing());
    EXPECT_EQ(arquivo.pendingCount(), 3);
    EXPECT_TRUE(arquivo.holds("11;B;\r\n", janeiro));
    EXPECT_FALSE(arquivo.retry());
    EXPECT_EQ(log.filter("será tentado de novo").size(), 1);

    ASSERT_TRUE(QFile::remove(arquivo.monthFile(janeiro)));
    ASSERT_TRUE(arquivo.append("13;D;\r\n", fevereiro));
    EXPECT_EQ(conteudo(arquivo.monthFile(janeiro)), "10;A;\r\n11;B;\r\n");
    EXPECT_EQ(conteudo(arquivo.monthFile(fevereiro)), "12;C;\r\n13;D;\r\n");
    EXPECT_FALSE(arquivo.failing());
    EXPECT_FALSE(QFile::exists(pendentes()));
    EXPECT_EQ(log.filter("gravado novamente").size(), 1);
}

// Neither file takes the lines: false, and nothing of them is kept anywhere.
TEST_F(OfflineTicketFileTest, NeitherFileWritableKeepsNothing) {
    escrever(pasta(), "");                    // a file where the folder should be
    ASSERT_TRUE(QDir().mkpath(pendentes()));  // a folder where the file should be
    EXPECT_FALSE(arquivo.append("10;A;\r\n", janeiro));
    EXPECT_FALSE(arquivo.holds("10;A;\r\n", janeiro));
    EXPECT_TRUE(arquivo.failing());
    EXPECT_EQ(log.filter("as linhas aguardam no diário").size(), 1);
}

// A waiting file whose last write was cut short (its ticket never answered) and a line
// that is not one of its own: the piece is dropped, the stranger set aside.
TEST_F(OfflineTicketFileTest, WaitingFileDropsAPieceAndSetsAsideAStranger) {
    escrever(pendentes(), "202601;10;A;\r\nlixo\n202601;11;B;\r\n202601;12;C");
    EXPECT_EQ(arquivo.pendingCount(), 3);
    EXPECT_TRUE(arquivo.retry());
    EXPECT_EQ(conteudo(arquivo.monthFile(janeiro)), "10;A;\r\n11;B;\r\n");
    EXPECT_EQ(conteudo(pendentes() + ".rejeitados"), "lixo\n");
}

}  // namespace
}  // namespace zelvar::test
