/*
 * Checks the in-memory event log: each line gets a time stamp, is kept up to a limit, announced by
 * a signal and copied to an optional echo device. Saving writes the kept lines to a file in
 * Windows-1252 and gives a reason when it fails.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/win1252.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(EventLog, LinesAreStampedKeptBoundedAndAnnounced) {
    ManualClock manual;
    ScopedClock scope(manual);
    // Stamps show minutes only and drop the seconds: 07:05:59 appears as 07:05, not rounded to
    // 07:06.
    manual.setNow(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 59)));

    // Room for three lines: the fourth pushes out the oldest, "um", though the signal and the echo
    // still see all four.
    EventLog log(3);
    QStringList announced;
    QObject::connect(&log, &EventLog::linhaGravada,
                     [&announced](const QString& linha) { announced.append(linha); });
    QBuffer echo;
    echo.open(QIODevice::WriteOnly);
    log.setEco(&echo);

    const QStringList eventos{u"um"_s, u"dois"_s, u"três"_s, u"quatro"_s};
    for (const QString& e : eventos) {
        log.Gravalog(e);
        manual.advanceSeconds(60);
    }
    EXPECT_EQ(log.linhas(),
              (QStringList{u"[03/03/2026 - 07:06] - dois"_s, u"[03/03/2026 - 07:07] - três"_s,
                           u"[03/03/2026 - 07:08] - quatro"_s}));
    ASSERT_EQ(announced.size(), 4);
    EXPECT_EQ(announced.first(), u"[03/03/2026 - 07:05] - um"_s);
    EXPECT_EQ(QString::fromUtf8(echo.data()),
              u"[03/03/2026 - 07:05] - um\n[03/03/2026 - 07:06] - dois\n"
              u"[03/03/2026 - 07:07] - três\n[03/03/2026 - 07:08] - quatro\n"_s);

    // Without an echo device, logging goes on and the buffer stays at its four lines.
    log.setEco(nullptr);
    log.Gravalog(u"cinco"_s);
    EXPECT_EQ(echo.data().count('\n'), 4);
}

TEST(EventLog, SaveReplacesTheFileAndReportsFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"log.txt"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("conteúdo antigo que é mais longo\n");
    }
    EventLog log;
    log.Gravalog(u"Comunicação iniciada."_s);
    QString erro;
    ASSERT_TRUE(log.salvar(path, &erro)) << erro.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The clock is not fixed here, so the file is compared with the log's own lines; the last one
    // also has a line end.
    EXPECT_EQ(fromWin1252(file.readAll()), log.linhas().join(u'\n') + u'\n');

    EXPECT_FALSE(log.salvar(dir.filePath(u"no/such/dir/log.txt"_s), &erro));
    EXPECT_FALSE(erro.isEmpty());
}

}  // namespace zelvar
