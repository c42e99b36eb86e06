/*
 * Checks the pieces from which log lines are made: the stamp with its level word, the joining of
 * our text with a library's, and the sink through which components write. The first two are
 * compared as text from tables of cases. The sink is built from callbacks with and without a
 * level, and also left empty.
 */
#include "common/log_line.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

using namespace Qt::StringLiterals;

TEST(LogLine, EveryLevelItsWordAndTheStampToTheSecondOrTheMillisecond) {
    // The 42 ms are left out at second precision and padded to three digits, ".042", at
    // millisecond precision.
    const QDateTime when(QDate(2026, 3, 3), QTime(7, 5, 9, 42));
    struct Case {
        QtMsgType level;
        StampPrecision precision;
        QString line;
    };
    const Case cases[] = {
        {QtDebugMsg, StampPrecision::Seconds, u"[03/03/2026 - 07:05:09] DEPURAÇÃO - texto"_s},
        {QtInfoMsg, StampPrecision::Seconds, u"[03/03/2026 - 07:05:09] INFO - texto"_s},
        {QtWarningMsg, StampPrecision::Seconds, u"[03/03/2026 - 07:05:09] AVISO - texto"_s},
        {QtCriticalMsg, StampPrecision::Seconds, u"[03/03/2026 - 07:05:09] ERRO - texto"_s},
        {QtFatalMsg, StampPrecision::Seconds, u"[03/03/2026 - 07:05:09] FATAL - texto"_s},
        {QtInfoMsg, StampPrecision::Milliseconds, u"[03/03/2026 - 07:05:09.042] INFO - texto"_s},
        {QtCriticalMsg, StampPrecision::Milliseconds,
         u"[03/03/2026 - 07:05:09.042] ERRO - texto"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logLine(when, c.level, u"texto"_s, c.precision), c.line) << c.line.toStdString();
    // The threshold lies between info and warning.
    EXPECT_TRUE(isWarningOrWorse(QtWarningMsg));
    EXPECT_TRUE(isWarningOrWorse(QtCriticalMsg));
    EXPECT_FALSE(isWarningOrWorse(QtInfoMsg));
    EXPECT_FALSE(isWarningOrWorse(QtDebugMsg));
}

TEST(LogLine, ALibrarysTextIsSetApartFromOurs) {
    struct Case {
        const char* name;
        QString ours;
        QString library;
        QString theirs;
        QString line;
    };
    // A library's text is put in parentheses after its name. Its line ends become "; " and the
    // space at its end is dropped, so Firebird's three lines fit on one log line. Text made only
    // of blanks counts as none and leaves our sentence without parentheses.
    const Case cases[] = {
        {"Firebird's lines", u"Não foi possível se conectar ao banco de dados."_s, u"Firebird"_s,
         u"I/O error during \"open\" operation for file \"/x.fdb\"\nError while trying to open "
         u"file\nNo such file or directory "_s,
         u"Não foi possível se conectar ao banco de dados. (Firebird: I/O error during \"open\" "
         u"operation for file \"/x.fdb\"; Error while trying to open file; No such file or "
         u"directory)"_s},
        {"libfprint", u"Leitor biométrico indisponível."_s, u"libfprint"_s, u"No such device"_s,
         u"Leitor biométrico indisponível. (libfprint: No such device)"_s},
        {"no text of theirs", u"Erro ao liberar terminal."_s, u"Qt"_s, u" \n "_s,
         u"Erro ao liberar terminal."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withDetail(c.ours, libraryText(c.library, c.theirs)), c.line) << c.name;
    // A detail of our own is set apart the same way.
    EXPECT_EQ(withDetail(u"Falha."_s, u"tempo esgotado"_s), u"Falha. (tempo esgotado)"_s);
    // Without a text the library's name is dropped too, so no bare "Firebird: " is left for
    // withDetail to enclose.
    EXPECT_EQ(libraryText(u"Firebird"_s, QString()), QString());
}

TEST(LogLine, APlainSinkGetsEveryLineALeveledOneItsLevelToo) {
    QStringList plain;
    // This callback takes only the text, so the error and the plain call reach it alike, without
    // their level.
    const LogSink a([&plain](const QString& t) { plain << t; });
    a.error(u"e"_s);
    a(u"i"_s);
    EXPECT_EQ(plain, (QStringList{u"e"_s, u"i"_s}));

    QList<QtMsgType> levels;
    // A callback that also takes the level is accepted by the same constructor syntax; the plain
    // call reaches it as info.
    const LogSink b([&levels](QtMsgType level, const QString&) { levels << level; });
    b(u"i"_s);
    b.warning(u"w"_s);
    b.error(u"e"_s);
    EXPECT_EQ(levels, (QList<QtMsgType>{QtInfoMsg, QtWarningMsg, QtCriticalMsg}));

    // A sink made without a callback tests as false, so a caller can check it before writing.
    const LogSink none;
    EXPECT_FALSE(none);
    none.error(u"nobody"_s);  // dropped, not a crash
}

}  // namespace
}  // namespace zelvar
