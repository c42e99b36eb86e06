#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/clock.h"
#include "common/error_log_file.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(ErrorLogFile, AppendsEntriesInTheConfiguredFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setPastaLogErro(dir.path());
    const QString path = arquivoLogErro();
    EXPECT_TRUE(path.startsWith(dir.path())) << path.toStdString();
    EXPECT_TRUE(path.endsWith(u".log"_s));

    ManualClock manual;
    ScopedClock scope(manual);
    manual.setNow(QDateTime(QDate(2026, 12, 14), QTime(8, 26, 26, 7)));
    {
        // Earlier content whose last line has no line end is kept whole.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("anterior");
    }
    ASSERT_TRUE(GravaLogErroDisco(u"Falha na conexão"_s));
    manual.advanceSeconds(61);
    ASSERT_TRUE(GravaLogErroDisco(u"Porta em uso"_s, QtWarningMsg));
    // Each line of a message of several lines is an entry line of its own, stamped.
    ASSERT_TRUE(GravaLogErroDisco(u"Não foi possível iniciar a maquina de estados!\rsem porta"_s));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // UTF-8 on disk: "ã" is the two bytes c3 a3, never WIN1252's single e3.
    EXPECT_TRUE(bytes.contains("conex\xc3\xa3o")) << bytes.toHex(' ').toStdString();
    EXPECT_EQ(QString::fromUtf8(bytes),
              u"anterior\n"
              u"[14/12/2026 - 08:26:26.007] ERRO - Falha na conexão\n"
              u"[14/12/2026 - 08:27:27.007] AVISO - Porta em uso\n"
              u"[14/12/2026 - 08:27:27.007] ERRO - Não foi possível iniciar a maquina de estados!\n"
              u"[14/12/2026 - 08:27:27.007] ERRO - sem porta\n"_s);

    setPastaLogErro(dir.filePath(u"missing/folder"_s));
    EXPECT_FALSE(GravaLogErroDisco(u"lost"_s));  // reported, not thrown
    setPastaLogErro(QString());
}

}  // namespace zelvar
