/*
 * Runs the built zelvar-db program as a separate process on real Firebird files and judges it by
 * its exit code, its output and the state of the database afterwards. A typical test makes a
 * database, changes it through isql, runs the tool, and opens its own connection only when no
 * further tool run follows. Exit code 0 means done, 1 that the thing named failed or was refused,
 * and 2 either an unusable command line or, from check, an outdated schema. The messages are
 * matched in Portuguese, so rewording them in the tool breaks these tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "access_call.h"
#include "dbadmin/admin_connection.h"
#include "dbadmin/firebird_tools.h"
#include "support/paths.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// The exit code starts at -1, which no test expects, so a run that did not end by itself cannot
// pass for one of the tool's own results 0, 1 and 2.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun zelvarDb(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the tool at the SQL scripts of the source tree, so the tests use the current ones and
    // need no installation.
    env.insert("ZELVAR_DB_SCRIPTS", QDir(kSourceDir).filePath("db"));
    // A user already set in the environment wins; SYSDBA is only the fallback.
    if (env.value("ISC_USER").isEmpty()) env.insert("ISC_USER", "SYSDBA");
    p.setProcessEnvironment(env);
    p.start(QDir(kBinDir).filePath("zelvar-db"), args);
    ToolRun r;
    // False after two minutes, and also when the program could not be started. The second wait
    // lets the killed process end before its QProcess is destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "zelvar-db did not finish";
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(ZelvarDbTool, CreatesThenRefusesToOverwrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("site.fdb");

    const ToolRun created = zelvarDb({"create", path, "--people", "3", "--terminals", "2"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const ToolRun check = zelvarDb({"check", path});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains("atualizado (versão do esquema")) << check.out.toStdString();
    // The output begins with a heading line, hence endsWith. Two terminals were asked for, so the
    // list must close with numbers 1 and 2.
    const ToolRun fleet = zelvarDb({"fleet", path});
    EXPECT_EQ(fleet.exitCode, 0);
    EXPECT_TRUE(fleet.out.endsWith("1;Orbita;1;Vexa Acesso\n2;Orbita;1;Vexa Acesso\n"))
        << fleet.out.toStdString();

    // Taken after check and fleet have run, so the comparison below measures the refused create
    // alone. Asking for --demo there would give other content if the file were overwritten.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const ToolRun again = zelvarDb({"create", path, "--demo"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("já existe")) << again.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // The generated people may pass at every generated terminal.
    AdminConnection conn(path);
    // Opened last, after the byte comparison and the final tool run, because the connection holds
    // the database in this process.
    ASSERT_TRUE(conn.isOpen()) << conn.error().toStdString();
    QSqlQuery q(conn.database());
    ASSERT_TRUE(
        q.exec("SELECT P.CRACHA, COUNT(TP.CODTERMINAL) FROM PEDESTRES P "
               "JOIN TERMINAIS_PEDESTRES TP ON TP.CODPEDESTRE = P.CODIGO "
               "GROUP BY P.CRACHA ORDER BY P.CRACHA"));
    QStringList people;
    while (q.next()) people << QString("%1:%2").arg(q.value(0).toString()).arg(q.value(1).toInt());
    // Three people give badges 100001 to 100003, padded to 16 digits, and the 2 after each colon
    // is the number of terminals linked to that person, the same as --terminals.
    EXPECT_EQ(people,
              QStringList({"0000000000100001:2", "0000000000100002:2", "0000000000100003:2"}));
    // The badge is asked without its leading zeros, 100002 for the stored 0000000000100002, and
    // must still get result 0.
    EXPECT_EQ(askAccess(conn.database(), "100002", "E", at("2026-01-05T10:00:00"), 2).resultado, 0);
}

TEST(ZelvarDbTool, BadArgumentsFailClearly) {
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        int exitCode;  // 2: the command line cannot be used; 1: what it names fails
        const char* says;
    };
    // The exit code depends on where the argument fails. "lots" is no number and gives 2, while
    // 300 is a number but exceeds the limit of 255 terminals and gives 1. No case creates a.fdb,
    // so the later ones naming it are refused for their command or option.
    const std::vector<Case> cases = {
        {{"create", dir.filePath("a.fdb"), "--people", "-1"}, 2, "--people"},
        {{"create", dir.filePath("b.fdb"), "--terminals", "lots"}, 2, "--terminals"},
        {{"create", dir.filePath("c.fdb"), "--terminals", "300"}, 1, "255"},
        {{"create", dir.filePath("no/such/folder/d.fdb")}, 1, "não existe"},
        {{"check", dir.filePath("missing.fdb")}, 1, "não foi possível verificar"},
        {{"fleet", dir.filePath("missing.fdb")}, 1, "não foi possível abrir"},
        {{"drop", dir.filePath("a.fdb")}, 2, "comando desconhecido"},
        {{"check"}, 2, "informe um comando"},
        {{"check", dir.filePath("a.fdb"), "--bogus"}, 2, "opção desconhecida: 'bogus'"},
        {{"create", dir.filePath("e.fdb"), "--people"}, 2, "falta o valor depois de '--people'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = zelvarDb(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    // A failed create leaves nothing behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("c.fdb")));
}

// Runs statements separated by ';' on a database from another process: an embedded
// database belongs to one process at a time, and the tool must open it afterwards.
void runStatements(const QString& path, const QString& statements) {
    QProcess isql;
    // With -b isql stops at the first error and returns a non-zero code, so a failed statement
    // cannot go unnoticed. -q leaves out its greeting.
    isql.start(FirebirdTools().isqlPath(), {"-q", "-b"});
    // The format adds the final ';', so the last statement comes without one: "DROP TABLE X" is
    // sent as "DROP TABLE X; COMMIT;". The two-argument arg() fills both places at once, so a %
    // inside the statements is left alone.
    isql.write(QString("CONNECT '%1'; %2; COMMIT;\n").arg(path, statements).toUtf8());
    // The end of input is what makes isql finish; without it the wait below would run into its
    // timeout.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAll().toStdString();
}

TEST(ZelvarDbTool, CheckTellsAnOutdatedSchema) {
    struct Case {
        const char* name;
        const char* change;
        const char* says;
    };
    // The last two cases leave the version number current and remove one object, so check has to
    // look at the objects themselves and name the missing one.
    const std::vector<Case> cases = {
        {"older version", "UPDATE VERSAO_ESQUEMA SET VERSAO = 0", "versão do esquema 0"},
        {"missing procedure", "DROP PROCEDURE SP_PROX_VENCIMENTO", "SP_PROX_VENCIMENTO"},
        {"missing table", "DROP TABLE DEPARTAMENTOS", "DEPARTAMENTOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so that one change cannot hide or cause the finding of the
        // next.
        TestDatabase database;
        ASSERT_TRUE(database.isValid()) << database.error().toStdString();
        runStatements(database.path(), c.change);
        const ToolRun r = zelvarDb({"check", database.path()});
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("desatualizado")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.says)) << r.out.toStdString();
    }
}

// Runs SQL on a database from another process (an embedded database belongs to one
// process at a time, and the tool must open it afterwards).
void runIsql(const QString& path, const QString& sql) {
    QProcess isql;
    isql.start(FirebirdTools().isqlPath(), {"-q", "-b"});
    // The terminator becomes ^ while the statement is read, because the ';' inside a block or
    // procedure body would otherwise end it too early. So this takes one statement with a body,
    // where runStatements takes several simple ones.
    isql.write(
        QString("CONNECT '%1';\nSET TERM ^;\n%2^\nSET TERM ;^\nCOMMIT;\n").arg(path, sql).toUtf8());
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAll().toStdString();
}

TEST(ZelvarDbTool, CheckTellsStaleStatisticsAndStatsRefreshesThem) {
    TestDatabase database;
    ASSERT_TRUE(database.isValid()) << database.error().toStdString();
    // The index statistics date from the empty table. Adding 1500 people without refreshing them
    // gives the "0 linhas, agora 1500" expected below.
    runIsql(database.path(),
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1500) DO BEGIN "
            "INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA) VALUES (:I, 'P', LPAD(:I, 16, '0')); "
            "I = I + 1; END END");
    const ToolRun stale = zelvarDb({"check", database.path()});
    EXPECT_EQ(stale.exitCode, 0) << stale.err.toStdString();  // advice, not a fault
    EXPECT_TRUE(
        stale.out.contains("estatísticas de índices desatualizadas: PEDESTRES (medidas "
                           "com 0 linhas, agora 1500); atualize com zelvar-db stats"))
        << stale.out.toStdString();

    const ToolRun refreshed = zelvarDb({"stats", database.path()});
    EXPECT_EQ(refreshed.exitCode, 0) << refreshed.err.toStdString();
    const ToolRun fresh = zelvarDb({"check", database.path()});
    EXPECT_EQ(fresh.exitCode, 0);
    // Looks for the bare word, so advice about any table would fail the test, not just about
    // PEDESTRES.
    EXPECT_FALSE(fresh.out.contains("estatísticas")) << fresh.out.toStdString();
}

// The benchmark on a small site: every figure printed, every decision released (all the
// rules ran and passed), the database it was given left as it was.
TEST(ZelvarDbTool, BenchMeasuresACopy) {
    TestDatabase database;
    ASSERT_TRUE(database.isValid()) << database.error().toStdString();
    const auto bytes = [&] {
        QFile f(database.path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    // The sizes are small to keep the run short, and each one must come back in the printed lines:
    // 500 rows over 3 days with 200 of today, and 50 badges in the offline list.
    const ToolRun r = zelvarDb({"bench", database.path(), "--people", "50", "--history-days", "3",
                                "--rows-today", "200", "--history-rows", "500"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Timings differ from run to run, so each text stops before its figure. The count of released
    // decisions is fixed and is matched whole.
    for (const char* line :
         {"site de teste: 50 pessoas, 500 passagens em 3 dias, 200 de hoje",
          "procedimento vazio: p50 ", "decisão, estatísticas como estavam: p50 ",
          "(2000 de 2000 liberadas)", "histórico, um commit por passagem: ",
          "histórico, 64 passagens por commit: ", "lista offline do terminal 1: 50 crachás"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r.out.toStdString();
    EXPECT_EQ(bytes(), before);

    // The host/port:path form names a database on a server. The benchmark works on a copy of a
    // file, so this form is refused with code 1.
    const ToolRun remote = zelvarDb({"bench", "dbserver/3050:/data/DBACESSO.FDB"});
    EXPECT_EQ(remote.exitCode, 1);
    EXPECT_TRUE(remote.err.contains("não é um arquivo de banco local")) << remote.err.toStdString();
}

// A database of an earlier schema is brought up to date in place, keeping its rows; one
// left half-way is finished by running upgrade again; what cannot be upgraded is left as it
// was.
TEST(ZelvarDbTool, UpgradeBringsAnEarlierSchemaUpToDate) {
    struct Case {
        const char* name;
        const char* before;
    };
    // Each case winds a current database back by removing what later versions added. "cut short"
    // says version 1 but lacks only one trigger, so upgrade must cope with objects that already
    // exist. A new schema version needs its objects dropped in these cases too.
    const std::vector<Case> cases = {
        {"version 1",
         "DROP TABLE SERVIDOR_RENOVACAO; DROP TABLE SERVIDOR_ATIVO; DROP TABLE PC_DIGITAIS; DROP "
         "SEQUENCE GEN_PC_DIGITAIS; "
         "DROP TRIGGER DIGITAIS_AU; DROP TRIGGER DIGITAIS_AI; DROP TABLE DIGITAIS_TERMINAIS; "
         "DROP PROCEDURE SP_PROX_VENCIMENTO; DELETE FROM VERSAO_ESQUEMA; "
         "INSERT INTO VERSAO_ESQUEMA (VERSAO) VALUES (1)"},
        {"cut short", "DROP TRIGGER DIGITAIS_AU; UPDATE VERSAO_ESQUEMA SET VERSAO = 1"},
        {"version 2",
         "DROP TABLE SERVIDOR_RENOVACAO; DROP TABLE SERVIDOR_ATIVO; "
         "DROP TABLE PC_DIGITAIS; DROP SEQUENCE GEN_PC_DIGITAIS; "
         "UPDATE VERSAO_ESQUEMA SET VERSAO = 2"},
        {"version 3",
         "DROP TABLE SERVIDOR_RENOVACAO; DROP TABLE SERVIDOR_ATIVO; "
         "UPDATE VERSAO_ESQUEMA SET VERSAO = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database(TestDatabase::Content::Demo);
        ASSERT_TRUE(database.isValid()) << database.error().toStdString();
        runStatements(database.path(), c.before);
        // Proves that the winding back worked; otherwise upgrade would have nothing to do and the
        // case would show little.
        EXPECT_EQ(zelvarDb({"check", database.path()}).exitCode, 2);

        const ToolRun r = zelvarDb({"upgrade", database.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The 4 is the current schema version and changes with it.
        EXPECT_TRUE(r.out.contains("para a 4 do esquema")) << r.out.toStdString();
        EXPECT_EQ(zelvarDb({"check", database.path()}).exitCode, 0);
        // Run again on the current schema, it installs the procedures of this release.
        runIsql(database.path(),
                "CREATE OR ALTER PROCEDURE SP_VERIFICA_LIBERACAO (INRESULTADO INTEGER, "
                "INCOD_PEDESTRE INTEGER) RETURNS (OUT_RESULTADO INTEGER) AS BEGIN "
                "OUT_RESULTADO = -7; END");
        const ToolRun again = zelvarDb({"upgrade", database.path()});
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(again.out.contains("já atualizado")) << again.out.toStdString();

        // The demo's people and templates are still there, and a changed template drops
        // the record of the terminals that held the old one.
        AdminConnection conn(database.path());
        ASSERT_TRUE(conn.isOpen()) << conn.error().toStdString();
        QSqlQuery q(conn.database());
        // The lease of a pair of servers: free, never taken.
        ASSERT_TRUE(q.exec("SELECT GERACAO, SERVIDOR FROM SERVIDOR_ATIVO WHERE CODIGO = 1"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        EXPECT_TRUE(q.value(1).isNull());
        ASSERT_TRUE(q.exec("EXECUTE PROCEDURE SP_VERIFICA_LIBERACAO(5, 1)"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 5);
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM DIGITAIS"));
        ASSERT_TRUE(q.next());
        EXPECT_GT(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec("SELECT FIRST 1 CODPEDESTRE FROM DIGITAIS"));
        ASSERT_TRUE(q.next());
        const int person = q.value(0).toInt();
        // Notes that terminal 9 holds this person's template. Only plain SQL follows, so it is the
        // database itself that must remove the row.
        ASSERT_TRUE(q.exec(QString("INSERT INTO DIGITAIS_TERMINAIS (CODPEDESTRE, CODTERMINAL) "
                                   "VALUES (%1, 9)")
                               .arg(person)));
        ASSERT_TRUE(q.exec(
            QString("UPDATE DIGITAIS SET ALTERADO = 'N' WHERE CODPEDESTRE = %1").arg(person)));
        ASSERT_TRUE(
            q.exec(QString("UPDATE DIGITAIS SET VEXA1 = 'AB' WHERE CODPEDESTRE = %1").arg(person)));
        // Counts the whole table, not just this person's rows: nothing may remain after the
        // template changed.
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM DIGITAIS_TERMINAIS"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
}

TEST(ZelvarDbTool, UpgradeRefusesWhatItCannotUpgrade) {
    struct Case {
        const char* name;
        const char* before;
        const char* says;
    };
    // The 99 is added beside the existing version row, and it must be the one that counts. In the
    // second case the table is there but empty, which is refused rather than taken for an old
    // version.
    const std::vector<Case> cases = {
        {"newer", "INSERT INTO VERSAO_ESQUEMA (VERSAO) VALUES (99)", "mais nova"},
        {"no version", "DELETE FROM VERSAO_ESQUEMA", "não tem a versão do esquema"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database;
        ASSERT_TRUE(database.isValid()) << database.error().toStdString();
        runStatements(database.path(), c.before);
        const ToolRun r = zelvarDb({"upgrade", database.path()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    QTemporaryDir dir;
    const ToolRun missing = zelvarDb({"upgrade", dir.filePath("missing.fdb")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("não foi possível abrir")) << missing.err.toStdString();
}

TEST(ZelvarDbTool, FleetOfTheDemoSite) {
    TestDatabase database(TestDatabase::Content::Demo);
    ASSERT_TRUE(database.isValid()) << database.error().toStdString();
    const ToolRun r = zelvarDb({"fleet", database.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole output is compared, so an extra line fails too. Terminal 10 comes after 9, which
    // shows that the order is by number and not by text.
    EXPECT_EQ(r.out,
              "# Zelvar fleet: number;model;relay mode (ACIONAMENTOLEITOR1);firmware line\n"
              "1;Orbita;2;Vexa Acesso\n"
              "2;Orbita;1;Vexa Acesso\n"
              "3;Orbita;1;Vexa Acesso\n"
              "4;Orbita Urna;12;Vexa Acesso\n"
              "5;Orbita;10;Vexa Acesso\n"
              "6;Orbita Cancela;11;Vexa Acesso\n"
              "7;Orbita;1;Vexa Acesso\n"
              "8;Orbita;1;Vexa Net\n"
              "9;Orbita Bio;1;Vexa Bio\n"
              "10;Orbita;3;Vexa Acesso\n");
}

}  // namespace
}  // namespace zelvar::test
