/*
 * Checks that exceptions end up as readable reports in a file named after the application and the
 * day. Handled exceptions are passed in directly under a manual clock; one that escapes is raised
 * in a child process, since it ends the process. The parent then reads what the child left on
 * disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "common/clock.h"
#include "common/exception_report.h"

namespace zelvar {

using namespace Qt::StringLiterals;

namespace {
QString ler(const QString& path) {
    QFile file(path);
    // UTF-8, like every log file of the server.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void lanca() {
    throw std::logic_error("ninguém tratou");
}
// An exception leaving a noexcept function escapes every handler, as one thrown out of
// the event loop would.
void semTratamento() noexcept {
    lanca();
}
}  // namespace

TEST(ExceptionReport, OneFilePerDayWithReportsInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ManualClock manual;
    ScopedClock scope(manual);
    // Two steps of 60 seconds lead from 23:58:30 to 23:59:30 and then to 00:00:30 on the 15th, so
    // the third report crosses into a new file.
    manual.setNow(QDateTime(QDate(2026, 12, 14), QTime(23, 58, 30)));

    TActiveHandleException reporter(dir.path(), u"zelvar"_s);
    EXPECT_TRUE(QDir(dir.filePath(u"Logs"_s)).exists());
    const QString today = dir.filePath(u"zelvar_20261214.log"_s);
    EXPECT_EQ(reporter.setLogName(), today);

    ASSERT_TRUE(reporter.AppException(u"Falha de acesso"_s, u"0x1 a\n0x2 b\n"_s));
    manual.advanceSeconds(60);
    ASSERT_TRUE(reporter.AppException(std::runtime_error("segunda falha")));
    // A blank line closes each report, so section 0 is the first report and section 1 onwards is
    // the rest of the file.
    EXPECT_EQ(ler(today).section(u"\n\n"_s, 0, 0),
              u"14/12/2026 23:58:30\nE.Message: Falha de acesso\n0x1 a\n0x2 b"_s);
    const QString second = ler(today).section(u"\n\n"_s, 1);
    // Given only an exception, the reporter adds a stack of its own. Its addresses vary, so just
    // the leading "0x" is compared.
    EXPECT_TRUE(second.startsWith(u"14/12/2026 23:59:30\nE.Message: segunda falha\n0x"_s))
        << second.toStdString();
    EXPECT_TRUE(second.endsWith(u"\n\n"_s));

    manual.advanceSeconds(60);  // past midnight: a new day's file
    ASSERT_TRUE(reporter.AppException(u"depois da meia-noite"_s, u""_s));
    EXPECT_EQ(ler(dir.filePath(u"zelvar_20261215.log"_s)),
              u"15/12/2026 00:00:30\nE.Message: depois da meia-noite\n\n"_s);
    EXPECT_FALSE(ler(today).contains(u"meia-noite"_s));
}

TEST(ExceptionReport, StackNamesTheCaller) {
    const QString pilha = pilhaAtual();
    EXPECT_GT(pilha.count(u'\n'), 1);
    // GoogleTest builds the test's class name from the suite and test names, so this text appears
    // in the symbol of the calling frame.
    EXPECT_TRUE(pilha.contains(u"ExceptionReport_StackNamesTheCaller"_s)) << pilha.toStdString();
}

TEST(ExceptionReportDeathTest, EscapedExceptionIsReportedBeforeTheEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fast style forks without running the test again from the start, so the child writes into
    // the same temporary folder that the parent reads below.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(
        {
            TActiveHandleException reporter(dir.path(), u"zelvar"_s);
            reporter.instalar();
            semTratamento();
        },
        "");
    // The real clock is in use here, so the date in the file name is matched by a wildcard.
    const QStringList files = QDir(dir.path()).entryList({u"zelvar_*.log"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(ler(dir.filePath(files.first())).contains(u"E.Message: ninguém tratou\n"_s));
}

}  // namespace zelvar
