/*
 * Checks the error log on disk: the date written out in Portuguese above each entry, the appending
 * of entries to the file in the configured folder, and the result when that folder cannot be
 * written. A manual clock fixes the times, so the whole file can be compared as text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "common/clock.h"
#include "common/error_log_file.h"
#include "common/win1252.h"

namespace zelvar {

using namespace Qt::StringLiterals;

namespace {
// Keeps a foreign default locale for one test, so month names cannot come from it.
class ScopedLocale {
  public:
    // The member previous_ is initialised before this body runs, so it holds the default locale
    // from before the change, which the destructor puts back.
    explicit ScopedLocale(const QLocale& l) { QLocale::setDefault(l); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

  private:
    QLocale previous_;
};
}  // namespace

TEST(ErrorLogFile, MonthNamesArePortugueseWhateverTheLocale) {
    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        QDateTime when;
        QString text;
    };
    // Day and time are padded to two digits, and an invalid date gives an empty string.
    const Case cases[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(8, 26, 26)), u"14 de dezembro de 2026 às 08:26:26"_s},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0, 5)), u"01 de março de 2026 às 00:00:05"_s},
        {QDateTime(QDate(2027, 1, 31), QTime(23, 59, 59)), u"31 de janeiro de 2027 às 23:59:59"_s},
        {QDateTime(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dataHoraPorExtenso(c.when), c.text) << c.text.toStdString();
}

TEST(ErrorLogFile, AppendsEntriesInTheConfiguredFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setPastaLogErro(dir.path());
    const QString path = arquivoLogErro();
    EXPECT_TRUE(path.startsWith(dir.path())) << path.toStdString();
    EXPECT_TRUE(path.endsWith(u".log"_s));

    ManualClock manual;
    ScopedClock scope(manual);
    manual.setNow(QDateTime(QDate(2026, 12, 14), QTime(8, 26, 26)));
    {
        // Earlier content whose last line has no line end is kept whole.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // With no line end here, the first entry must supply it: the expected text has one to
        // finish "anterior" and a second for the blank line that precedes every entry.
        old.write("anterior");
    }
    ASSERT_TRUE(GravaLogErroDisco(u"Falha na conexão"_s));
    // 61 seconds change both minute and second, 08:26:26 to 08:27:27, so each entry must take its
    // own time.
    manual.advanceSeconds(61);
    ASSERT_TRUE(GravaLogErroDisco(u"segunda"_s));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = fromWin1252(file.readAll());
    EXPECT_EQ(text,
              u"anterior\n\n14 de dezembro de 2026 às 08:26:26\nFalha na conexão\n"
              u"\n14 de dezembro de 2026 às 08:27:27\nsegunda\n"_s);

    setPastaLogErro(dir.filePath(u"missing/folder"_s));
    EXPECT_FALSE(GravaLogErroDisco(u"lost"_s));  // reported, not thrown
    // The folder setting outlives this test, while the temporary folder does not.
    setPastaLogErro(QString());
}

}  // namespace zelvar
