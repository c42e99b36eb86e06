/*
 * Checks how a database path, its login and the connection options are read from strings and INI
 * files. Path parsing and the flags are tried on plain strings; the other tests write INI files
 * into a temporary directory and run the readers on them. Portix.ini supplies the database path,
 * while zelvar.ini supplies the login, the connect timeout and the CONFIG key. The login test also
 * changes environment variables, which belong to the whole process and not to one test, so a scope
 * guard deals with them on the way out.
 */
#include "data/database_settings.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace zelvar {
namespace {

struct LocationCase {
    const char* path;
    bool remote;
    const char* host;
    // 0 when the path names no port, even if it names a host.
    int port;
    const char* file;
};

TEST(DatabaseLocation, TellsEmbeddedFilesFromServers) {
    const LocationCase cases[] = {
        {"/var/lib/portix/DBACESSO.FDB", false, "", 0, "/var/lib/portix/DBACESSO.FDB"},
        {"C:\\Portix\\DBACESSO.FDB", false, "", 0, "C:\\Portix\\DBACESSO.FDB"},
        {"relative/demo.fdb", false, "", 0, "relative/demo.fdb"},
        {"dbserver:/data/dbacesso.fdb", true, "dbserver", 0, "/data/dbacesso.fdb"},
        {"10.0.0.5/3051:C:\\Dados\\DBQUIMBEL.FDB", true, "10.0.0.5", 3051,
         "C:\\Dados\\DBQUIMBEL.FDB"},
        {"localhost/3050:portix", true, "localhost", 3050, "portix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto loc = parseDatabaseLocation(QString::fromLatin1(c.path));
        EXPECT_EQ(loc.remote, c.remote);
        EXPECT_EQ(loc.host, QString::fromLatin1(c.host));
        EXPECT_EQ(loc.port, c.port);
        EXPECT_EQ(loc.file, QString::fromLatin1(c.file));
        // The whole input is kept, host and port included, beside its parsed parts.
        EXPECT_EQ(loc.path, QString::fromLatin1(c.path));
    }
}

// One file name can set two flags, as dbacesso.fdb does, and a server prefix does not hide the
// name.
TEST(DatabaseFlags, FollowTheFileName) {
    EXPECT_TRUE(databaseFlagsFor("c:\\x\\dbacesso.fdb").baseAcesso);
    EXPECT_TRUE(databaseFlagsFor("c:\\x\\dbacesso.fdb").dbAcesso);
    EXPECT_FALSE(databaseFlagsFor("c:\\x\\dbacesso.fdb").baseMensalidades);
    EXPECT_TRUE(databaseFlagsFor("srv/3050:/d/DbQuimbel.fdb").baseMensalidades);
    EXPECT_FALSE(databaseFlagsFor("/d/other.fdb").baseAcesso);
}

struct SettingsCase {
    const char* name;
    const char* portixIni;  // null: no file
    const char* ownIni;     // null: no file
    const char* expectedPath;
    bool problem;
    bool remote;
    const char* user;
    const char* password;
};

TEST(DatabaseSettings, ReadsThePathAndTheLogin) {
    // Without a login of its own the environment's is passed on explicitly: the embedded
    // engine would otherwise take the operating system's account.
    const QByteArray userAntes = qgetenv("ISC_USER");
    const QByteArray senhaAntes = qgetenv("ISC_PASSWORD");
    qputenv("ISC_USER", "ENVUSER");
    qputenv("ISC_PASSWORD", "envpw");
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    const auto restaurar = qScopeGuard([&] {
        qputenv("ISC_USER", userAntes);
        // A null value means the variable was not set at all, which differs from set but empty, so
        // it is removed again.
        if (senhaAntes.isNull())
            qunsetenv("ISC_PASSWORD");
        else
            qputenv("ISC_PASSWORD", senhaAntes);
    });
    const SettingsCase cases[] = {
        {"missing file", nullptr, nullptr, "", true, false, "ENVUSER", "envpw"},
        {"missing key", "[Config_BD]\nOutra=1\n", nullptr, "", true, false, "ENVUSER", "envpw"},
        {"empty value", "[Config_BD]\nStringConexao=\n", nullptr, "", true, false, "ENVUSER",
         "envpw"},
        {"plain path", "[Config_BD]\nStringConexao=/d/DBACESSO.FDB\n", nullptr, "/d/DBACESSO.FDB",
         false, false, "ENVUSER", "envpw"},
        {"server path and own login", "[Config_BD]\nStringConexao=srv/3050:/d/DBACESSO.FDB\n",
         "[Connection]\nUser=PORTIX\nPassword=s3cret\n", "srv/3050:/d/DBACESSO.FDB", false, true,
         "PORTIX", "s3cret"},
        {"own file without login", "[Config_BD]\nStringConexao=/d/x.fdb\n",
         "[CONFIG]\nValidarRepetidosColeta=1\n", "/d/x.fdb", false, false, "ENVUSER", "envpw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so a file written for one case cannot turn up in the
        // next.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // The file is closed when the lambda returns, so its text is on disk before the settings
        // are read. A failed ASSERT in here leaves only the lambda, not the test.
        auto write = [&](const QString& name, const char* text) {
            QFile f(home.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        if (c.portixIni) write("Portix.ini", c.portixIni);
        if (c.ownIni) write("zelvar.ini", c.ownIni);
        const auto s = readDatabaseSettings(home.path(), home.filePath("zelvar.ini"));
        EXPECT_EQ(s.location.path, QString::fromLatin1(c.expectedPath));
        EXPECT_EQ(!s.problem.isEmpty(), c.problem) << s.problem.toStdString();
        EXPECT_EQ(s.location.remote, c.remote);
        EXPECT_EQ(s.credentials.user, QString::fromLatin1(c.user));
        EXPECT_EQ(s.credentials.password, QString::fromLatin1(c.password));
        // The source may be shown to people, so it must not carry the password, whether that came
        // from the file or from the environment.
        EXPECT_FALSE(s.credentials.source.contains(QString::fromLatin1("s3cret")));
        EXPECT_FALSE(s.credentials.source.contains(QString::fromLatin1("envpw")));
    }
}

// The cases pin both ends of the range: 1 and 300 are taken, 0 and 301 are not. "2.5" is refused,
// not rounded, and a missing key gives the default without a warning.
TEST(DatabaseSettings, ConnectTimeoutIsReadInWholeSecondsAndAnUnusableOneIsSaid) {
    struct Case {
        const char* value;  // null: no key
        int seconds;
        bool warned;
    };
    const Case cases[] = {
        {nullptr, kDefaultConnectTimeoutSeconds, false},
        {"3", 3, false},
        {" 1 ", 1, false},
        {"300", 300, false},
        {"0", kDefaultConnectTimeoutSeconds, true},
        {"301", kDefaultConnectTimeoutSeconds, true},
        {"-5", kDefaultConnectTimeoutSeconds, true},
        {"2.5", kDefaultConnectTimeoutSeconds, true},
        {"dez", kDefaultConnectTimeoutSeconds, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QFile portix(home.filePath("Portix.ini"));
        ASSERT_TRUE(portix.open(QIODevice::WriteOnly));
        portix.write("[Config_BD]\nStringConexao=/d/DBACESSO.FDB\n");
        portix.close();
        QFile own(home.filePath("zelvar.ini"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("[Connection]\nUser=PORTIX\nPassword=s3cret\n");
        // Lands in the [Connection] section, the last one opened above, next to the password.
        if (c.value) own.write(QByteArray("ConnectTimeout=") + c.value + "\n");
        own.close();
        const auto s = readDatabaseSettings(home.path(), home.filePath("zelvar.ini"));
        // An unusable timeout is only a warning: the default takes its place and the settings
        // remain usable.
        EXPECT_TRUE(s.problem.isEmpty()) << s.problem.toStdString();
        EXPECT_EQ(s.connectTimeoutSeconds, c.seconds);
        // Must stop the test on a mismatch, because first() below needs a non-empty list.
        ASSERT_EQ(s.warnings.size(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_TRUE(s.warnings.first().contains("ConnectTimeout"));
            EXPECT_FALSE(s.warnings.first().contains("s3cret"));
        }
    }
}

TEST(DatabaseSettings, ValidarRepetidosColetaIsReadAndWrittenBack) {
    QTemporaryDir home;
    const QString own = home.filePath("zelvar.ini");
    EXPECT_FALSE(readValidarRepetidosColeta(own));  // missing file: false, and written
    EXPECT_EQ(QSettings(own, QSettings::IniFormat).value("CONFIG/ValidarRepetidosColeta"), "0");
    // The temporary QSettings writes its change to the file when it is destroyed at the end of
    // this statement, so the next read sees "1".
    QSettings(own, QSettings::IniFormat).setValue("CONFIG/ValidarRepetidosColeta", "1");
    EXPECT_TRUE(readValidarRepetidosColeta(own));
    // Reading a value that is already there must not put the default back over it.
    EXPECT_EQ(QSettings(own, QSettings::IniFormat).value("CONFIG/ValidarRepetidosColeta"), "1");
}

TEST(DatabaseSettings, OwnSettingsFileIsLeftReadableByItsOwnerOnly) {
    QTemporaryDir home;
    const QString own = home.filePath("zelvar.ini");
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Connection]\nPassword=s3cret\n");
    }
    // Group and others start with read access, so the check below can only pass if the call takes
    // it away.
    ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Called for its effect on the file: the key is missing here, so the default gets written.
    readValidarRepetidosColeta(own);
    // The mask leaves the owner's bits out of the comparison; none of the four others may remain.
    EXPECT_EQ(QFile::permissions(own) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The rewrite must keep entries of other sections, or the login would be lost.
    EXPECT_EQ(QSettings(own, QSettings::IniFormat).value("Connection/Password"), "s3cret");
}

}  // namespace
}  // namespace zelvar
