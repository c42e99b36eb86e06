// The real server program started where it cannot attach its database: the two start-up
// messages come at once (an embedded file that is missing, settings without a database),
// labelled as errors, with Firebird's own text set apart from ours, and reach the error log
// file of the home; it ends with the database's exit code.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/paths.h"

namespace zelvar::test {
namespace {

TEST(StartupMessages, AnUnusableDatabaseGivesBothMessagesAtOnceAndEnds) {
    struct Case {
        const char* name;
        const char* portixIni;  // "%1" is the home folder; null: no file
        const char* where;      // in the line said before the attempt; null: no attempt
        const char* detail;     // how the reason follows our text, set apart
    };
    const Case cases[] = {
        {"embedded file missing", "[Config_BD]\nStringConexao=%1/NAOEXISTE.FDB\n",
         "Conectando ao banco de dados (arquivo local %1/NAOEXISTE.FDB",
         "Não foi possível se conectar ao banco de dados. (Firebird: "},
        {"no Portix.ini", nullptr, nullptr, "Não foi possível se conectar ao banco de dados. ("},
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

        // A start that fails is an error, stamped to the second, the reason set apart.
        const QRegularExpression onScreen(
            QStringLiteral(R"(^\[\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d\] ERRO - %1)")
                .arg(QRegularExpression::escape(QString::fromUtf8(c.detail))),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(onScreen.match(out).hasMatch()) << out.toStdString();
        EXPECT_TRUE(
            QRegularExpression(R"(^\[[^]]+\] ERRO - Execute o Portix para configurar a conexão)",
                               QRegularExpression::MultilineOption)
                .match(out)
                .hasMatch())
            << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Informação"))) << out.toStdString();

        // The same errors in the home's error log file: UTF-8, to the millisecond.
        QFile errorLog(QDir(home.path()).filePath("zelvar.log"));
        ASSERT_TRUE(errorLog.open(QIODevice::ReadOnly)) << out.toStdString();
        const QByteArray bytes = errorLog.readAll();
        EXPECT_TRUE(bytes.contains("conex\xc3\xa3o com o banco de dados")) << bytes.toStdString();
        const QString file = QString::fromUtf8(bytes);
        const QRegularExpression inFile(
            QStringLiteral(R"(^\[\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d\.\d{3}\] ERRO - %1)")
                .arg(QRegularExpression::escape(QString::fromUtf8(c.detail))),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(inFile.match(file).hasMatch()) << file.toStdString();
        EXPECT_TRUE(file.contains(QStringLiteral(
            "ERRO - Execute o Portix para configurar a conexão com o banco de dados.")))
            << file.toStdString();
        EXPECT_FALSE(file.contains(QStringLiteral(" INFO - "))) << file.toStdString();
        EXPECT_FALSE(file.contains("nao-mostrar")) << file.toStdString();
    }
}

}  // namespace
}  // namespace zelvar::test
