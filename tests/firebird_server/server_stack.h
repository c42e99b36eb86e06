#pragma once

// The whole server side (driver, link, data module, simulated terminals) on the demo site
// created by zelvar-db on a private Firebird server.

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QThread>

#include "../access_stack/access_stack.h"
#include "support/firebird_server.h"

namespace zelvar::test {

class ServerStack : public AccessStack {
  protected:
    void SetUp() override {
        if (!fb.available()) SKIP_OR_FAIL_WITHOUT_SERVER(fb);
        ASSERT_TRUE(fb.start()) << fb.error().toStdString();
        stringConexao = fb.location("site.fdb");
        QProcess p;
        QProcessEnvironment env = fb.clientEnvironment();
        env.insert("ZELVAR_DB_SCRIPTS", QDir(kSourceDir).filePath("db"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QDir(kBinDir).filePath("zelvar-db"), {"create", stringConexao, "--demo"});
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        // No [Connection] section: the data module logs in with the client's variables.
        qputenv("ISC_USER", fb.user().toUtf8());
        qputenv("ISC_PASSWORD", fb.password().toUtf8());
        AccessStack::SetUp();
    }

    void TearDown() override {
        AccessStack::TearDown();
        QSqlDatabase::removeDatabase(kLeitura);
        qputenv("ISC_USER", "SYSDBA");
        qunsetenv("ISC_PASSWORD");
    }

    // The test's own connection to the server, opened again after an outage.
    QSqlDatabase bancoDoTeste() override {
        QSqlDatabase c = QSqlDatabase::contains(kLeitura)
                             ? QSqlDatabase::database(kLeitura, false)
                             : QSqlDatabase::addDatabase("QIBASE", kLeitura);
        QSqlQuery probe(c);
        if (c.isOpen() && probe.exec("SELECT 1 FROM RDB$DATABASE")) return c;
        c.close();
        c.setDatabaseName(stringConexao);
        c.setUserName(fb.user());
        c.setPassword(fb.password());
        c.setConnectOptions("ISC_DPB_LC_CTYPE=WIN1252");
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        return c;
    }

    static constexpr const char* kLeitura = "zelvar-test-server-reader";
    PrivateFirebirdServer fb;
};

}  // namespace zelvar::test
