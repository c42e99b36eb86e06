// The monthly ticket file on a disk that refuses it: the offline folder is not a folder (a
// file stands where it should be, which no user, root included, can write into). The
// terminal's stored tickets, released and refused, reach the file once it can be written,
// each once, whole lines only; the terminal lets a ticket go once its record, which holds
// its line, is synced in the journal; /health says degraded meanwhile.

#include <QFile>

#include "config_stack.h"
#include "service/health_report.h"
#include "service/server_health.h"

namespace zelvar::test {
namespace {

class TicketFileTest : public ConfigStack {
  protected:
    static QDateTime quando(int minuto) { return QDateTime(QDate(2026, 1, 4), QTime(8, minuto)); }

    // Released and refused, a known and an unknown person: every kind of line.
    void guardarBilhetes(int primeiroMinuto) {
        sim(2).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(primeiroMinuto));
        sim(2).model().storeOfflineTicket(112, QStringLiteral("1002"), quando(primeiroMinuto + 1));
        sim(2).model().storeOfflineTicket(110, QStringLiteral("5555"), quando(primeiroMinuto + 2));
        sim(2).model().storeOfflineTicket(111, QStringLiteral("1004"), quando(primeiroMinuto + 3));
    }
    static QStringList linhasDe(int primeiroMinuto) {
        const auto hora = [&](int m) { return quando(primeiroMinuto + m).toString("hh:mm:ss"); };
        return {"10;0000000000001001;2;04/01/2026;" + hora(0) + ";E;L;",
                "112;0000000000001002;2;04/01/2026;" + hora(1) + ";E;B;",
                "110;0000000000005555;2;04/01/2026;" + hora(2) + ";E;L;",
                "111;0000000000001004;2;04/01/2026;" + hora(3) + ";S;L;"};
    }
    static QStringList linhasDeHistorico(int primeiroMinuto) {
        const auto hora = [&](int m) {
            return quando(primeiroMinuto + m).toString("yyyy-MM-dd hh:mm");
        };
        return {"0000000000001001;E;L;2;" + hora(0), "0000000000001004;S;L;2;" + hora(3)};
    }

    // Makes the offline folder unusable: a file where it should be.
    void bloquearPasta() {
        QFile bloqueio(pastaAcessos());
        ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    }
    void liberarPasta() { ASSERT_TRUE(QFile::remove(pastaAcessos())); }

    // The monthly file as a reader sees it: each line must be one ticket.
    QStringList linhasInteiras() {
        linhasArquivoMensal();  // once what is journalled is written
        QFile f(importador->arquivoDoMes());
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray tudo = f.readAll();
        EXPECT_TRUE(tudo.isEmpty() || tudo.endsWith("\r\n"));
        QStringList out;
        for (const QByteArray& l : tudo.split('\n')) {
            if (l.isEmpty()) continue;
            EXPECT_TRUE(l.endsWith('\r')) << l.toStdString();
            EXPECT_EQ(l.count(';'), 7) << "two tickets on one line: " << l.toStdString();
            out << QString::fromLatin1(l).remove(QLatin1Char('\r'));
        }
        return out;
    }

    bool saudavel() { return isHealthy(readServerHealth(*driver, *dm, importador), 10.0); }
    int linhasDoLog(const QString& trecho) const {
        int n = 0;
        for (const QString& l : log.linhas()) n += l.contains(trecho);
        return n;
    }
    bool coletarDeNovo() {
        sim(2).dropConnection();
        return runUntil([&] {
            if (!sim(2).model().connected()) sim(2).comeBack();
            return sim(2).model().storedTickets().empty() && emEstado(2, ESTADO_POLLING);
        });
    }
};

TEST_F(TicketFileTest, TicketsWaitForAFolderThatCannotBeWrittenAndArriveOnceInOrder) {
    bloquearPasta();
    start({2});
    ASSERT_TRUE(runUntil([&] { return emEstado(2, ESTADO_POLLING); }));
    ASSERT_TRUE(saudavel());
    guardarBilhetes(0);
    ASSERT_TRUE(coletarDeNovo()) << log.linhas().join('\n').toStdString();

    // Let go by the terminal: every line, the refused ones too, kept for the file.
    EXPECT_TRUE(sim(2).model().storedTickets().empty());
    ASSERT_TRUE(importador->arquivo().waitIdle(10000));
    EXPECT_EQ(importador->arquivo().pendingCount(), 4);
    EXPECT_EQ(historico(), linhasDeHistorico(0));
    EXPECT_FALSE(saudavel());
    const QByteArray saude = healthJson(readServerHealth(*driver, *dm, importador), 10.0);
    EXPECT_TRUE(saude.contains("\"ticketFile\":\"failing\"")) << saude.toStdString();

    // A retry while the folder is still unusable changes nothing and says nothing new.
    importador->novaTentativa();
    EXPECT_EQ(importador->arquivo().pendingCount(), 4);

    // Writable again: the next tickets' lines go after the waiting ones, each once.
    liberarPasta();
    guardarBilhetes(10);
    ASSERT_TRUE(coletarDeNovo()) << log.linhas().join('\n').toStdString();
    ASSERT_TRUE(importador->arquivo().waitIdle(10000));
    settle();
    EXPECT_EQ(linhasInteiras(), linhasDe(0) + linhasDe(10));
    EXPECT_EQ(historico(), linhasDeHistorico(0) + linhasDeHistorico(10));
    EXPECT_EQ(importador->arquivo().pendingCount(), 0);
    EXPECT_TRUE(saudavel());
    EXPECT_EQ(linhasDoLog(QStringLiteral("será tentado de novo")), 1);
    EXPECT_EQ(linhasDoLog(QStringLiteral("gravado novamente")), 1);
}

TEST_F(TicketFileTest, WaitingLinesGoOnTheRetryTimerAlone) {
    bloquearPasta();
    start({2});
    guardarBilhetes(0);
    ASSERT_TRUE(runUntil(
        [&] { return sim(2).model().storedTickets().empty() && emEstado(2, ESTADO_POLLING); }));
    ASSERT_TRUE(importador->arquivo().waitIdle(10000));
    EXPECT_TRUE(linhasInteiras().isEmpty());
    liberarPasta();
    importador->novaTentativa();
    EXPECT_EQ(linhasInteiras(), linhasDe(0));
    EXPECT_FALSE(QFile::exists(importador->arquivo().pendingPath()));
    EXPECT_TRUE(saudavel());
}

// Not even the waiting file can be written (a folder stands where it should be): the lines
// stay in the journal, whose records are synced, so the terminal lets the tickets go and
// their rows reach the database; the journal keeps the records until their lines are in
// the monthly file, which they reach once, in order, when it can be written again.
TEST_F(TicketFileTest, NothingWritableKeepsTheLinesInTheJournal) {
    bloquearPasta();
    ASSERT_TRUE(QDir().mkpath(QDir(home.path()).filePath(QStringLiteral("AcessosPendentes.txt"))));
    start({2});
    guardarBilhetes(0);
    ASSERT_TRUE(runUntil([&] {
        return sim(2).model().storedTickets().empty() && emEstado(2, ESTADO_POLLING);
    })) << log.linhas().join('\n').toStdString();
    ASSERT_TRUE(importador->arquivo().waitIdle(2000) || importador->arquivo().failing());
    EXPECT_EQ(historico(), linhasDeHistorico(0));
    EXPECT_FALSE(saudavel());
    EXPECT_GE(linhasDoLog(QStringLiteral("as linhas aguardam no diário")), 1);
    QFile diario(dm->journal().path());
    ASSERT_TRUE(diario.open(QIODevice::ReadOnly));
    EXPECT_EQ(diario.readAll().count("\"lane\":\"T\""), 4);

    liberarPasta();
    ASSERT_TRUE(QDir(QDir(home.path()).filePath(QStringLiteral("AcessosPendentes.txt")))
                    .removeRecursively());
    importador->novaTentativa();
    settle();
    EXPECT_EQ(linhasInteiras(), linhasDe(0));
    EXPECT_EQ(historico(), linhasDeHistorico(0));
    EXPECT_TRUE(saudavel());
}

}  // namespace
}  // namespace zelvar::test
