#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <memory>

#include "data/dm_top.h"
#include "support/firebird_server.h"
#include "support/paths.h"

namespace zelvar::test {

// A private Firebird server with the demo site created on it by zelvar-db, and the home
// folder of a Zelvar server that logs in from its [Connection] section.
class FirebirdServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fb.available()) SKIP_OR_FAIL_WITHOUT_SERVER(fb);
        ASSERT_TRUE(fb.start()) << fb.error().toStdString();
        ASSERT_TRUE(home.isValid());
        location = fb.location("site.fdb");
        const auto created = zelvarDb({"create", location, "--demo"});
        ASSERT_EQ(created.first, 0) << created.second.toStdString();
        writeHome(home.path());
    }

    // Exit code and everything the tool printed.
    std::pair<int, QString> zelvarDb(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = fb.clientEnvironment();
        env.insert("ZELVAR_DB_SCRIPTS", QDir(kSourceDir).filePath("db"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QDir(kBinDir).filePath("zelvar-db"), args);
        // False after two minutes, and also when the program could not be started; both give -1.
        // The second wait lets the killed process end before its QProcess is destroyed.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return {-1, "zelvar-db did not finish"};
        }
        // An exit code means nothing after a crash, so a crash gives -1 and cannot pass for
        // success.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAll())};
    }

    // A failed ASSERT_TRUE leaves only this function, not its caller.
    void writeHome(const QString& folder) {
        QFile ini(QDir(folder).filePath("Portix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + location.toUtf8() + "\n");
        ini.close();
        QFile own(QDir(folder).filePath("zelvar.ini"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("[Connection]\nUser=SYSDBA\nPassword=" + fb.password().toUtf8() + "\n");
    }

    // The log callback keeps the raw pointer, so lines must outlive the module.
    std::unique_ptr<TDMTop> makeModule(const QString& folder, QStringList* lines) {
        return std::make_unique<TDMTop>(folder, QDir(folder).filePath("zelvar.ini"), nullptr,
                                        [lines](const QString& l) { lines->append(l); });
    }

    // A connection of the test's own to the site on the private server, under `name`
    // (the same one again when it is open already).
    QSqlDatabase namedConnection(const QString& name) {
        if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
        QSqlDatabase c = QSqlDatabase::addDatabase("QIBASE", name);
        c.setDatabaseName(location);
        c.setUserName(fb.user());
        c.setPassword(fb.password());
        c.setConnectOptions("ISC_DPB_LC_CTYPE=WIN1252");
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        return c;
    }

    PrivateFirebirdServer fb;
    QTemporaryDir home;
    QString location;
};

}  // namespace zelvar::test
