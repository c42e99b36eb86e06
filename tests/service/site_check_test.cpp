// zelvar --check as an operator runs it before a start: one line per finding, exit 0 when
// the site can start and 1 when it cannot, with the line that says why; the home is left
// as it was found.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include "service/home_lock.h"
#include "support/event_loop.h"
#include "support/server_ports.h"
#include "support/server_process.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// Runs the zelvar program with --check on one prepared home per table row and compares its output
// lines and exit code with what the row expects. Each row builds a fresh CheckedSite: prepare()
// comes first, then the row's arrange step, which may change the fields or the database or take a
// port or the lock, and writeHome() comes last because it turns the fields into files. The site
// outlives the child process, so whatever the row took is still taken while the check runs. A
// second test covers an option combination that is refused before any of this matters.
constexpr const char* kSiteKey = "6a1f0c93de5b47a28e11c0ffee42d00d6a1f0c93de5b47a28e11c0ffee42d00d";

// What one case does to a good demo site before the check runs; what it holds (a port,
// the home's lock) stays held until the check has ended.
struct CheckedSite {
    TestDatabase db{TestDatabase::Content::Demo};
    // prepare() stores the terminal and command ports in the database and writes the health port
    // into zelvar.ini, so a row that occupies one of these numbers collides with exactly the port
    // the check reads.
    quint16 terminalPort = freeLoopbackPort();
    quint16 commandPort = freeLoopbackPort();
    quint16 healthPort = freeLoopbackPort();
    QTemporaryDir home;
    QString databasePath;  // what Portix.ini names
    // Whole text of zelvar.ini. A row may replace it or append to it, but only between prepare()
    // and writeHome().
    QByteArray ownIni;
    QTcpServer other;
    std::unique_ptr<HomeLock> lock;

    QString fileName = QStringLiteral("DBACESSO.FDB");  // the name the database is given

    // Has to run before a row's arrange step: it assigns ownIni and would wipe out the row's own
    // text.
    bool prepare() {
        if (!db.isValid() || !home.isValid() ||
            !setServerPorts(db.open(), terminalPort, commandPort))
            return false;
        ownIni = "[Health]\nPort=" + QByteArray::number(healthPort) + "\n";
        return true;
    }
    // Portix.ini names a copy of the database under `fileName` (the check opens it alone),
    // or `databasePath` as a case set it.
    bool writeHome() {
        // Closes the test's connection before the file is copied. A row that changed the database
        // did so through that connection, so the copy comes after its work.
        db.open().close();
        // Three outcomes: by default the database is copied as DBACESSO.FDB and that path is
        // named; a databasePath set by the row is named as it is, with no copy; with both fields
        // empty nothing is copied and Portix.ini stays empty.
        if (databasePath.isEmpty() && !fileName.isEmpty()) {
            databasePath = QDir(db.dir()).filePath(fileName);
            if (!QFile::copy(db.path(), databasePath)) return false;
        }
        QFile portix(QDir(home.path()).filePath("Portix.ini"));
        QFile own(QDir(home.path()).filePath("zelvar.ini"));
        QFile key(QDir(home.path()).filePath("site.key"));
        // QFile::write gives -1 on failure, and 0 would mean an empty key, so both count as
        // failed. The key file is then left readable and writable by its owner only.
        if (!key.open(QIODevice::WriteOnly) || key.write(kSiteKey) <= 0 ||
            !key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        const QByteArray portixText =
            databasePath.isEmpty() ? QByteArray()
                                   : "[Config_BD]\nStringConexao=" + databasePath.toUtf8() + "\n";
        // Here 0 bytes is a valid result, because the empty Portix.ini row writes an empty text.
        // The three files are flushed and closed when these locals go out of scope, before the
        // check is started.
        return portix.open(QIODevice::WriteOnly) && portix.write(portixText) >= 0 &&
               own.open(QIODevice::WriteOnly) && own.write(ownIni) >= 0;
    }
    bool take(quint16 port) {
        if (other.listen(QHostAddress::Any, port)) return true;
        ADD_FAILURE() << "port " << port << ": " << other.errorString().toStdString();
        return false;
    }
};

TEST(SiteCheck, SaysWhetherTheSiteCanStartAndTheLineThatStopsIt) {
    ensureApp();
    struct Case {
        const char* name;
        std::function<bool(CheckedSite&)> arrange;
        int exitCode;
        // A line the check must print (its start is enough where the rest is the system's).
        std::function<QString(const CheckedSite&)> line;
    };
    const std::vector<Case> cases = {
        {"a good demo site", [](CheckedSite&) { return true; }, 0,
         [](const CheckedSite&) {
             return QStringLiteral(
                 "OK: Tipo de banco: controle de acesso (DBACESSO.FDB); "
                 "desligados por isso: avisos de mensalidade.");
         }},
        {"a membership database by its name",
         [](CheckedSite& s) {
             // Only the file name changes; the content is still the demo database. The kind
             // reported therefore has to come from the name.
             s.fileName = "DBQUIMBEL.FDB";
             return true;
         },
         0,
         [](const CheckedSite&) {
             return QStringLiteral(
                 "OK: Tipo de banco: mensalidades (DBQUIMBEL.FDB); desligados "
                 "por isso: revista aleatória, consulta ao Orvalo, liberação "
                 "agendada, mensagem de pessoa não grata.");
         }},
        {"a database named as neither kind",
         [](CheckedSite& s) {
             // A warning alone does not stop a start, so this row expects AVISO together with exit
             // code 0.
             s.fileName = "PORTARIA.FDB";
             return true;
         },
         0,
         [](const CheckedSite&) {
             return QStringLiteral(
                 "AVISO: Tipo de banco: nem controle de acesso (DBACESSO.FDB) "
                 "nem mensalidades (DBQUIMBEL.FDB) pelo nome do arquivo "
                 "PORTARIA.FDB; desligados por isso: revista aleatória, "
                 "consulta ao Orvalo, liberação agendada, mensagem de pessoa "
                 "não grata, avisos de mensalidade.");
         }},
        {"the database file missing",
         [](CheckedSite& s) {
             // The SUMIU folder is never created, and since databasePath is set writeHome() makes
             // no copy, so the named file does not exist.
             s.databasePath = QDir(s.db.dir()).filePath("SUMIU/DBACESSO.FDB");
             return true;
         },
         1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Não foi possível se conectar ao banco de dados "
                        "(arquivo local %1")
                 .arg(s.databasePath);
         }},
        {"an empty Portix.ini",
         [](CheckedSite& s) {
             // With databasePath empty too, writeHome() creates Portix.ini with no content, so the
             // file is present but the key is not.
             s.fileName.clear();
             return true;
         },
         1,
         [](const CheckedSite&) {
             return QStringLiteral("ERRO: Banco de dados: chave Config_BD/");
         }},
        {"the terminal port taken", [](CheckedSite& s) { return s.take(s.terminalPort); }, 1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Porta dos terminais %1 em todos os endereços: já está "
                        "em uso por outro programa.")
                 .arg(s.terminalPort);
         }},
        {"the command port taken", [](CheckedSite& s) { return s.take(s.commandPort); }, 1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Porta de comandos %1 em 127.0.0.1: já está em uso por "
                        "outro programa.")
                 .arg(s.commandPort);
         }},
        {"the health port taken", [](CheckedSite& s) { return s.take(s.healthPort); }, 1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Porta de saúde %1 em 127.0.0.1: já está em uso por "
                        "outro programa.")
                 .arg(s.healthPort);
         }},
        {"another server on the home",
         [](CheckedSite& s) {
             // The lock is taken in this test process, which is why the expected line carries this
             // process's own PID.
             s.lock = std::make_unique<HomeLock>(s.home.path());
             return s.lock->acquire() == HomeLock::Outcome::Acquired;
         },
         1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Outro servidor já está em execução nesta pasta (PID "
                        "%1): %2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QDir(s.home.path()).absolutePath());
         }},
        {"an outdated schema",
         [](CheckedSite& s) {
             // Changes the source database; writeHome() copies it afterwards, so the checked copy
             // carries version 2. The expected line stops before the version the program wants, so
             // it need not follow that number.
             QSqlQuery q(s.db.open());
             return q.exec("UPDATE VERSAO_ESQUEMA SET VERSAO = 2");
         },
         1,
         [](const CheckedSite&) {
             return QStringLiteral(
                 "ERRO: Esquema do banco de dados desatualizado: versão do "
                 "esquema 2, esperada ");
         }},
        {"the web console's port taken",
         [](CheckedSite& s) {
             // The health port's number serves the console here, and is taken.
             s.ownIni = "[Console]\nPort=" + QByteArray::number(s.healthPort) + "\n";
             return s.take(s.healthPort);
         },
         1,
         [](const CheckedSite& s) {
             return QStringLiteral(
                        "ERRO: Porta do console web %1 em 127.0.0.1: já está em uso por "
                        "outro programa.")
                 .arg(s.healthPort);
         }},
        {"a web console address that is not an address",
         [](CheckedSite& s) {
             // Appended, so the [Health] section stays valid and the console address is the only
             // thing wrong.
             s.ownIni += "[Console]\nPort=9999\nAddress=portaria\n";
             return true;
         },
         1, [](const CheckedSite&) { return QStringLiteral("ERRO: [Console] em "); }},
        {"a health port that is not a port",
         [](CheckedSite& s) {
             s.ownIni = "[Health]\nPort=noventa\n";
             return true;
         },
         1, [](const CheckedSite&) { return QStringLiteral("ERRO: [Health] Port inválida em "); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedSite s;
        ASSERT_TRUE(s.prepare()) << s.db.error().toStdString();
        // An ASSERT that fails here ends the whole test, so later rows do not run; the EXPECTs
        // below let the loop go on.
        ASSERT_TRUE(c.arrange(s));
        ASSERT_TRUE(s.writeHome());
        // Listed after the row and writeHome() have done their work, so only entries the check
        // itself adds or removes make a difference. Hidden entries count too.
        const QStringList before = QDir(s.home.path()).entryList(QDir::AllEntries | QDir::Hidden);

        ServerProcess check;
        ASSERT_TRUE(check.start(s.home.path(), {"--check"}));
        ASSERT_TRUE(check.ended());
        const QString out = check.output();
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(check.exitCode(), c.exitCode) << out.toStdString();
        const QString expected = c.line(s);
        // The expected text holds brackets and dots, so it is escaped before it is used as a
        // pattern. A size of 1 fails both when the line is missing and when it is printed twice.
        EXPECT_EQ(
            lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(expected))).size(), 1)
            << "expected a line starting with: " << expected.toStdString() << "\n"
            << out.toStdString();
        // Every finding is one verdict; the last line sums them up.
        for (const QString& l : lines.mid(0, lines.size() - 1))
            EXPECT_TRUE(l.startsWith("OK: ") || l.startsWith("AVISO: ") || l.startsWith("ERRO: "))
                << l.toStdString();
        // Works in both directions: exit 0 allows no ERRO line, and exit 1 needs at least one.
        EXPECT_EQ(lines.filter("ERRO: ").isEmpty(), c.exitCode == 0) << out.toStdString();
        // value() gives an empty string for index -1, so a run without output fails here instead
        // of reading out of range.
        EXPECT_TRUE(lines.value(lines.size() - 1).startsWith("Verificação concluída: "))
            << out.toStdString();
        // Nothing written in the home: no lock file, no log, no offline folder, no spool.
        EXPECT_EQ(QDir(s.home.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        // The site key never appears, only where it comes from.
        EXPECT_FALSE(out.contains(kSiteKey)) << out.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(lines.contains(QStringLiteral("OK: Chave do local: %1.")
                                           .arg(QDir(s.home.path()).filePath("site.key"))))
                << out.toStdString();
        }
    }
}

// The check starts nothing, so an option that asks for a start is wrong use.
TEST(SiteCheck, WithAStartOptionIsWrongUse) {
    ensureApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ServerProcess check;
    ASSERT_TRUE(check.start(home.path(), {"--check", "--start"}));
    ASSERT_TRUE(check.ended());
    // Wrong use has its own code, distinct from 1, which means that the site cannot start.
    EXPECT_EQ(check.exitCode(), 2) << check.output().toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

}  // namespace
}  // namespace zelvar::test
