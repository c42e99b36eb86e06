// The real server program started where it cannot attach its database: the two start-up
// messages come at once (an embedded file that is missing, settings without a database)
// and it ends with the database's exit code.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/paths.h"

namespace zelvar::test {
namespace {

TEST(StartupMessages, AnUnusableDatabaseGivesBothMessagesAtOnceAndEnds) {
    struct Case {
        const char* name;
        const char* portixIni;  // "%1" is the home folder; null: no file
        const char* where;      // in the line said before the attempt; null: no attempt
    };
    const Case cases[] = {
        {"embedded file missing", "[Config_BD]\nStringConexao=%1/NAOEXISTE.FDB\n",
         "Conectando ao banco de dados (arquivo local %1/NAOEXISTE.FDB"},
        {"no Portix.ini", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        if (c.portixIni) {
            QFile portix(QDir(home.path()).filePath("Portix.ini"));
            ASSERT_TRUE(portix.open(QIODevice::WriteOnly));
            portix.write(QString::fromLatin1(c.portixIni).arg(home.path()).toUtf8());
        }
        // A time-out far above the bound below: the failure must not wait for it.
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("[Connection]\nUser=SYSDBA\nPassword=nao-mostrar\nConnectTimeout=120\n");
        own.close();

        QProcess zelvar;
        zelvar.setProcessChannelMode(QProcess::MergedChannels);
        zelvar.start(QDir(kBinDir).filePath("zelvar"), {"--home", home.path(), "--headless"});
        ASSERT_TRUE(zelvar.waitForStarted(10000));
        const bool ended = zelvar.waitForFinished(60000);
        if (!ended) {
            zelvar.kill();
            zelvar.waitForFinished();
        }
        const QString out = QString::fromUtf8(zelvar.readAll());
        ASSERT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(zelvar.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zelvar.exitCode(), 1) << out.toStdString();
        const qsizetype first = out.indexOf("Não foi possível se conectar ao banco de dados.");
        const qsizetype second =
            out.indexOf("Execute o Portix para configurar a conexão com o banco de dados.");
        EXPECT_GE(first, 0) << out.toStdString();
        EXPECT_GT(second, first) << out.toStdString();
        if (c.where) {
            const qsizetype connecting = out.indexOf(QString::fromLatin1(c.where).arg(home.path()));
            EXPECT_GE(connecting, 0) << out.toStdString();
            EXPECT_LT(connecting, first) << out.toStdString();
        } else {
            EXPECT_FALSE(out.contains("Conectando ao banco de dados")) << out.toStdString();
        }
        EXPECT_FALSE(out.contains("tempo de conexão esgotado")) << out.toStdString();
        EXPECT_FALSE(out.contains("nao-mostrar")) << out.toStdString();
    }
}

}  // namespace
}  // namespace zelvar::test
