/*
 * Writes small zelvar.ini files into temporary folders and checks what ServerSettings::read makes
 * of them. Three situations are covered: no file at all, a file with a usable value for each key
 * it lists, and files with one unusable value each. Settings come back as plain fields, and
 * complaints as text in two lists, one for the connection part and one for the rest. The folders
 * go away with their QTemporaryDir, so each must outlive the read.
 */
#include "data/server_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace zelvar {
namespace {

QString escrever(const QTemporaryDir& dir, const QByteArray& texto) {
    const QString path = dir.filePath(QStringLiteral("zelvar.ini"));
    QFile f(path);
    // The QFile destructor closes the file before the caller gets the path, so the text is written
    // out by the time read() opens it.
    if (f.open(QIODevice::WriteOnly)) f.write(texto);
    return path;
}

TEST(ServerSettings, AMissingFileGivesEveryDefaultAndNoProblem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder exists but holds no zelvar.ini. Running without one is a normal setup: exists
    // tells of it, and neither problem list does.
    const ServerSettings s = ServerSettings::read(dir.filePath(QStringLiteral("zelvar.ini")));
    EXPECT_FALSE(s.exists);
    EXPECT_EQ(s.connection.connectTimeoutSeconds, ServerSettings::kDefaultConnectTimeoutSeconds);
    EXPECT_EQ(s.decisionDeadlineMs, ServerSettings::kDefaultDecisionDeadlineMs);
    EXPECT_FALSE(s.trace);
    EXPECT_FALSE(s.allowUnverified);
    EXPECT_TRUE(s.problems.isEmpty());
    EXPECT_TRUE(s.connection.problems.isEmpty());
}

TEST(ServerSettings, EveryValueIsReadInOnePass) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ServerSettings s = ServerSettings::read(
        escrever(dir,
                 "[Connection]\nUser=portix\nPassword=segredo\nRole=LEITOR\nConnectTimeout= 30 \n"
                 "[Database]\nDecisionDeadlineMs=2500\n[Log]\nTrace=true\n"
                 "[Link]\nTraceTerminals=7,12\nCaptureTerminals=all\nSiteKeyFile=outra.key\n"
                 "AllowUnverifiedTerminals=TRUE\nListenAddress= 10.0.0.2 \n"
                 "[Health]\nPort=8379\n[Console]\nPort=8380\nAddress=0.0.0.0\n"
                 "Certificate=c.pem\nKey=k.pem\n[MainApp]\nNotificationFolder=/run/portix\n"));
    EXPECT_TRUE(s.exists);
    EXPECT_TRUE(s.readable);
    EXPECT_EQ(s.connection.user, "portix");
    EXPECT_EQ(s.connection.password, "segredo");
    EXPECT_EQ(s.connection.role, "LEITOR");
    EXPECT_EQ(s.connection.connectTimeoutSeconds, 30);
    EXPECT_EQ(s.decisionDeadlineMs, 2500);
    EXPECT_TRUE(s.trace);
    EXPECT_EQ(s.traceTerminals, "7,12");
    EXPECT_EQ(s.captureTerminals, "all");
    EXPECT_EQ(s.siteKeyFile, "outra.key");
    EXPECT_TRUE(s.allowUnverified);
    EXPECT_EQ(s.listenAddress, "10.0.0.2");
    EXPECT_EQ(s.healthPort, "8379");
    EXPECT_EQ(s.consolePort, "8380");
    EXPECT_EQ(s.consoleAddress, "0.0.0.0");
    EXPECT_EQ(s.consoleCertificate, "c.pem");
    EXPECT_EQ(s.consoleKey, "k.pem");
    EXPECT_EQ(s.notificationFolder, "/run/portix");
    EXPECT_TRUE(s.problems.isEmpty()) << s.problems.join('\n').toStdString();
}

// A value that cannot be used keeps the default and is said once, naming its key and
// what was written.
TEST(ServerSettings, AnUnusableValueKeepsTheDefaultAndIsSaid) {
    struct Caso {
        const char* ini;
        const char* chave;
        const char* escrito;
    };
    // A timeout of 0 is refused just like a word. 50 and 60001 fall outside the range of the
    // deadline, where 2500 is accepted above. Neither sim nor yes counts as a boolean.
    const Caso casos[] = {
        {"[Connection]\nConnectTimeout=0\n", "[Connection] ConnectTimeout", "0"},
        {"[Connection]\nConnectTimeout=dez\n", "[Connection] ConnectTimeout", "dez"},
        {"[Database]\nDecisionDeadlineMs=50\n", "[Database] DecisionDeadlineMs", "50"},
        {"[Database]\nDecisionDeadlineMs=60001\n", "[Database] DecisionDeadlineMs", "60001"},
        {"[Log]\nTrace=sim\n", "[Log] Trace", "sim"},
        {"[Link]\nAllowUnverifiedTerminals=yes\n", "[Link] AllowUnverifiedTerminals", "yes"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ini);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const ServerSettings s = ServerSettings::read(escrever(dir, c.ini));
        EXPECT_EQ(s.connection.connectTimeoutSeconds,
                  ServerSettings::kDefaultConnectTimeoutSeconds);
        EXPECT_EQ(s.decisionDeadlineMs, ServerSettings::kDefaultDecisionDeadlineMs);
        EXPECT_FALSE(s.trace);
        EXPECT_FALSE(s.allowUnverified);
        // The bad key may belong to either list, so they are joined and one check serves all the
        // cases. A size of 1 also proves that no fault is told twice.
        const QStringList todos = s.connection.problems + s.problems;
        ASSERT_EQ(todos.size(), 1) << todos.join('\n').toStdString();
        EXPECT_TRUE(todos.first().contains(QLatin1String(c.chave))) << todos.first().toStdString();
        EXPECT_TRUE(todos.first().contains(QLatin1String(c.escrito)))
            << todos.first().toStdString();
    }
}

}  // namespace
}  // namespace zelvar
