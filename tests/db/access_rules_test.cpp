/*
 * Checks SP_LIBERA_ACESSO_PEDESTRE in an embedded database: which result code a badge read gets,
 * which direction is answered, and how the master badge's window works. In the table-driven tests
 * each case starts from a new TestDatabase filled with kSite, adds its own statements, then asks
 * through askAccess. The master test differs: its steps share one database, because the window
 * opened by one read decides the answer to a later one. Result 0 is a release; the master badge
 * itself gets 40.
 */
#include <gtest/gtest.h>

#include "access_call.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// A small site: terminals 1 and 2 in operation, 3 out of operation; office hours
// Monday-Friday 08:00-18:00 without holidays; a night schedule split at midnight (Monday
// 22:00-23:59:59, Tuesday 00:00-06:00); 2026-01-01 a holiday; master badge 9999
// with a 15-second window; Paula (badge 500) allowed at terminal 1 only.
const std::vector<const char*> kSite = {
    "INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) VALUES (1, 'Orbita', 'S')",
    "INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) VALUES (2, 'Orbita', 'S')",
    "INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) VALUES (3, 'Orbita', 'N')",
    "INSERT INTO HORARIOS (CODHORARIO, DESCRICAO, PERMITE_FERIADO) VALUES (7, 'Comercial', 'N')",
    "INSERT INTO HORARIOS_FAIXAS (CODHORARIO, DIA_SEMANA, HORA_INICIO, HORA_FIM) "
    "SELECT 7, D.DIA, '08:00', '18:00' FROM (SELECT 1 AS DIA FROM RDB$DATABASE "
    "UNION ALL SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE "
    "UNION ALL SELECT 4 FROM RDB$DATABASE UNION ALL SELECT 5 FROM RDB$DATABASE) D",
    "INSERT INTO HORARIOS (CODHORARIO, DESCRICAO, PERMITE_FERIADO) VALUES (8, 'Noite', 'S')",
    "INSERT INTO HORARIOS_FAIXAS (CODHORARIO, DIA_SEMANA, HORA_INICIO, HORA_FIM) "
    "VALUES (8, 1, '22:00', '23:59:59')",
    "INSERT INTO HORARIOS_FAIXAS (CODHORARIO, DIA_SEMANA, HORA_INICIO, HORA_FIM) "
    "VALUES (8, 2, '00:00', '06:00')",
    "INSERT INTO FERIADOS (DATA) VALUES ('2026-01-01')",
    "INSERT INTO VEICULO (CODVEICULO, PLACA) VALUES (4, 'XYZ1A23')",
    "INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, CODVEICULO) "
    "VALUES (1, 'Paula Reis', '0000000000000500', 4)",
    "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, 1)",
    "UPDATE CONFIGURACOESGERAIS SET CRACHAMESTRE = '9999', JANELA_MESTRE_SEGUNDOS = 15",
};

// A Monday inside the office band and not a holiday, so a case using it is refused for what its
// setup, badge or terminal changes and not for the time.
const char* kMonday10 = "2026-01-05T10:00:00";

struct RuleCase {
    const char* name;
    // Runs after kSite. The PEDESTRES updates carry no WHERE because kSite has a single person; a
    // second one would be changed as well.
    std::vector<const char*> setup;
    // Short and padded forms name the same person: 500 and 0000000000000500 are both Paula's
    // badge, and a text longer than 64 characters is cut to its last 16.
    const char* badge;
    const char* direction;
    // ISO text without a zone; a fraction such as .999 is kept, which the band-edge cases need.
    const char* when;
    int terminal;
    int expected;
};

// The limits are inclusive. The 18:00 end still admits 18:00:00.999 and refuses 18:00:01 with 2. A
// badge works through its validity day and gives 18 the day after. With a 5-minute interval, a
// passage at 09:56 is 4 minutes old at 10:00 and gives 4, while one at 09:55 is 5 minutes old and
// passes. The last three cases break two rules at once to fix their order: 45 before 37, 37 before
// 5, 9 before 2.
const std::vector<RuleCase> kRuleCases = {
    {"released", {}, "500", "E", kMonday10, 1, 0},
    {"badge given as 16 digits", {}, "0000000000000500", "E", kMonday10, 1, 0},
    {"terminal out of operation", {}, "500", "E", kMonday10, 3, 6},
    {"terminal unknown", {}, "500", "E", kMonday10, 99, 6},
    {"badge unknown", {}, "501", "E", kMonday10, 1, 1},
    {"master badge", {}, "9999", "E", kMonday10, 1, 40},
    {"person inactive", {"UPDATE PEDESTRES SET ATIVO = 'N'"}, "500", "E", kMonday10, 1, 45},
    {"badge disabled",
     {"UPDATE PEDESTRES SET CRACHA_DESABILITADO = 'S'"},
     "500",
     "E",
     kMonday10,
     1,
     12},
    {"badge past its validity",
     {"UPDATE PEDESTRES SET VALIDADE_CRACHA = '2026-01-04'"},
     "500",
     "E",
     kMonday10,
     1,
     18},
    {"badge valid through today",
     {"UPDATE PEDESTRES SET VALIDADE_CRACHA = '2026-01-05'"},
     "500",
     "E",
     kMonday10,
     1,
     0},
    {"person blocked", {"UPDATE PEDESTRES SET BLOQUEADO = 'S'"}, "500", "E", kMonday10, 1, 37},
    {"unwelcome person", {"UPDATE PEDESTRES SET NAO_GRATA = 'S'"}, "500", "E", kMonday10, 1, 58},
    {"not allowed at this terminal", {}, "500", "E", kMonday10, 2, 5},
    {"holiday", {"UPDATE PEDESTRES SET CODHORARIO = 7"}, "500", "E", "2026-01-01T10:00:00", 1, 9},
    {"holiday allowed by the schedule",
     {"UPDATE PEDESTRES SET CODHORARIO = 7", "UPDATE HORARIOS SET PERMITE_FERIADO = 'S'"},
     "500",
     "E",
     "2026-01-01T10:00:00",
     1,
     0},
    {"inside the schedule at its first minute",
     {"UPDATE PEDESTRES SET CODHORARIO = 7"},
     "500",
     "E",
     "2026-01-05T08:00:00",
     1,
     0},
    {"inside the schedule in the fraction of its last second",
     {"UPDATE PEDESTRES SET CODHORARIO = 7"},
     "500",
     "E",
     "2026-01-05T18:00:00.999",
     1,
     0},
    {"night band's last second, with its fraction",
     {"UPDATE PEDESTRES SET CODHORARIO = 8"},
     "500",
     "E",
     "2026-01-05T23:59:59.999",
     1,
     0},
    {"night band after midnight",
     {"UPDATE PEDESTRES SET CODHORARIO = 8"},
     "500",
     "E",
     "2026-01-06T00:00:00.001",
     1,
     0},
    {"night band: before it opens by a fraction",
     {"UPDATE PEDESTRES SET CODHORARIO = 8"},
     "500",
     "E",
     "2026-01-05T21:59:59.999",
     1,
     2},
    {"badge longer than 64 characters keeps its last 16",
     {},
     "11111111111111111111111111111111111111111111111111111111111111110000000000000500",
     "E",
     kMonday10,
     1,
     0},
    {"after the schedule",
     {"UPDATE PEDESTRES SET CODHORARIO = 7"},
     "500",
     "E",
     "2026-01-05T18:00:01",
     1,
     2},
    {"weekday outside the schedule",
     {"UPDATE PEDESTRES SET CODHORARIO = 7"},
     "500",
     "E",
     "2026-01-10T10:00:00",
     1,
     2},
    {"double entry",
     {"UPDATE PEDESTRES SET ANTIPASSBACK = 'S'",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:00', 1, 'E', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     3},
    {"double exit",
     {"UPDATE PEDESTRES SET ANTIPASSBACK = 'S'",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:00', 1, 'S', 'L')"},
     "500",
     "S",
     kMonday10,
     1,
     11},
    {"entry after an exit",
     {"UPDATE PEDESTRES SET ANTIPASSBACK = 'S'",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:00', 1, 'S', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     0},
    {"a refused entry is no passage",
     {"UPDATE PEDESTRES SET ANTIPASSBACK = 'S'",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 08:00', 1, 'S', 'L')",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:00', 1, 'E', 'B')"},
     "500",
     "E",
     kMonday10,
     1,
     0},
    {"daily maximum",
     {"UPDATE PEDESTRES SET MAX_ACESSOS_DIA = 1",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 07:00', 1, 'E', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     7},
    {"daily maximum counts today only",
     {"UPDATE PEDESTRES SET MAX_ACESSOS_DIA = 1",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-04 23:59', 1, 'E', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     0},
    {"daily maximum never holds an exit",
     {"UPDATE PEDESTRES SET MAX_ACESSOS_DIA = 1",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 07:00', 1, 'E', 'L')"},
     "500",
     "S",
     kMonday10,
     1,
     0},
    {"minimum interval",
     {"UPDATE PEDESTRES SET INTERVALO_MINIMO = 5",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:56', 1, 'S', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     4},
    {"minimum interval passed",
     {"UPDATE PEDESTRES SET INTERVALO_MINIMO = 5",
      "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
      "VALUES ('2026-01-05 09:55', 1, 'S', 'L')"},
     "500",
     "E",
     kMonday10,
     1,
     0},
    {"first rule wins: inactive before blocked",
     {"UPDATE PEDESTRES SET ATIVO = 'N', BLOQUEADO = 'S'"},
     "500",
     "E",
     kMonday10,
     1,
     45},
    {"first rule wins: blocked before terminal",
     {"UPDATE PEDESTRES SET BLOQUEADO = 'S'"},
     "500",
     "E",
     kMonday10,
     2,
     37},
    {"first rule wins: holiday before schedule",
     {"UPDATE PEDESTRES SET CODHORARIO = 7"},
     "500",
     "E",
     "2026-01-01T20:00:00",
     1,
     9},
};

// One test over the whole table: a fresh database per case, one process for all (an
// embedded engine start per process is the slow part).
TEST(AccessRules, ResultCodes) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.name);
        // Rebuilt per case because the setups change rows and leave history that would alter later
        // answers.
        TestDatabase database;
        // ASSERT ends the whole test, so the cases after a failed database are not run.
        ASSERT_TRUE(database.isValid()) << database.error().toStdString();
        QSqlDatabase db = database.open();
        ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
        // kSite goes first, since the setups update rows it inserts.
        runAll(db, kSite);
        runAll(db, c.setup);

        const AccessAnswer a = askAccess(db, c.badge, c.direction, at(c.when), c.terminal);
        EXPECT_EQ(a.resultado, c.expected);
        if (c.expected == 0) {
            // A release carries the person's data for the history and the display.
            EXPECT_EQ(a.codPedestre, 1);
            EXPECT_EQ(a.nome, "Paula Reis");
            EXPECT_EQ(a.codVeiculo, 4);
            // These cases ask for E or S outright, so the answer repeats the request;
            // AccessDirection covers the derived direction.
            EXPECT_EQ(a.sentido, c.direction);
            // No case here reads the master badge first, so the release comes from the rules and
            // the flag stays N.
            EXPECT_EQ(a.liberadoMestre, "N");
        }
    }
}

TEST(AccessRulesData, RefusalStillNamesThePersonAndSchedule) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kSite);
    runAll(db, {"UPDATE PEDESTRES SET CODHORARIO = 7"});
    // Monday 19:00 is an hour past the end of schedule 7, so the schedule rule refuses with 2 when
    // the person is already known; TABELA then carries the schedule number, 7.
    const AccessAnswer a = askAccess(db, "500", "E", at("2026-01-05T19:00:00"), 1);
    EXPECT_EQ(a.resultado, 2);
    EXPECT_EQ(a.codPedestre, 1);
    EXPECT_EQ(a.tabela, 7);
}

struct DirectionCase {
    const char* name;
    std::vector<const char*> history;
    const char* requested;
    const char* expected;
};

TEST(AccessDirection, OutSentido) {
    // Asked with I, the procedure answers the opposite of the person's latest released passage,
    // and E when there is none. In the case by time, the exit at 08:00 is inserted after the entry
    // at 09:00: the entry is later, so the answer is S; going by insertion order would give E.
    // Passages with ESTADO B or of person 2 are skipped, so those cases also give E.
    const std::vector<DirectionCase> cases = {
        {"no passage yet", {}, "I", "E"},
        {"after an entry",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 1, 'E', 'L')"},
         "I",
         "S"},
        {"after an exit",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 08:00', 1, 'E', 'L')",
          "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 1, 'S', 'L')"},
         "I",
         "E"},
        {"the latest by time, not by number",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 1, 'E', 'L')",
          "INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 08:00', 1, 'S', 'L')"},
         "I",
         "S"},
        {"refused passages do not count",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 1, 'E', 'B')"},
         "I",
         "E"},
        {"another person's passage does not count",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 2, 'E', 'L')"},
         "I",
         "E"},
        {"a requested exit stays an exit",
         {"INSERT INTO HISTORICO (DATAHORA, PEDESTRE, SENTIDO, ESTADO) "
          "VALUES ('2026-01-05 09:00', 1, 'S', 'L')"},
         "S",
         "S"},
        {"lower case is read as upper case", {}, "s", "S"},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database;
        QSqlDatabase db = database.open();
        ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
        runAll(db, kSite);
        runAll(db, c.history);
        const AccessAnswer a = askAccess(db, "500", c.requested, at(kMonday10), 1);
        // kSite does not set ANTIPASSBACK, so even the case with an exit after an exit is released
        // instead of getting 11.
        EXPECT_EQ(a.resultado, 0);
        EXPECT_EQ(a.sentido, c.expected);
    }
}

// One database serves all steps, and their order matters: a step may open, use up or outlast the
// window that a later one meets.
TEST(AccessMaster, WindowReleasesTheNextReadOnItsTerminalOnce) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kSite);
    // Paula is blocked: only the master window lets her through.
    runAll(db, {"UPDATE PEDESTRES SET BLOQUEADO = 'S'",
                "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (2, 1)"});

    struct Step {
        const char* what;
        const char* badge;
        const char* when;
        int terminal;
        int result;
        // The expected LIBERADO_MESTRE: S when the window, not the ordinary rules, released the
        // read.
        const char* master;
    };
    // The window lasts 15 seconds from the master read. Opened at 10:00:00, it survives a read at
    // terminal 2 and an unknown badge, then releases badge 500 at 10:00:10 and is spent, so the
    // read at 10:00:11 gets 37. Opened at 10:01:00 it ends at 10:01:15, so 10:01:16 is too late.
    // Opened at 10:02:00 it still covers 10:02:15, the end itself included.
    const std::vector<Step> steps = {
        {"master read opens the window", "9999", "2026-01-05T10:00:00", 1, 40, "N"},
        {"other terminal has no window", "500", "2026-01-05T10:00:05", 2, 37, "N"},
        {"unknown badge leaves the window open", "501", "2026-01-05T10:00:06", 1, 1, "N"},
        {"next read inside the window", "500", "2026-01-05T10:00:10", 1, 0, "S"},
        {"the window is used up", "500", "2026-01-05T10:00:11", 1, 37, "N"},
        {"master read again", "9999", "2026-01-05T10:01:00", 1, 40, "N"},
        {"read after the window closed", "500", "2026-01-05T10:01:16", 1, 37, "N"},
        {"the closed window is gone", "500", "2026-01-05T10:01:17", 1, 37, "N"},
        {"window of exactly its length", "9999", "2026-01-05T10:02:00", 1, 40, "N"},
        {"last second still inside", "500", "2026-01-05T10:02:15", 1, 0, "S"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The direction is fixed at E; the steps vary badge, time and terminal.
        const AccessAnswer a = askAccess(db, s.badge, "E", at(s.when), s.terminal);
        EXPECT_EQ(a.resultado, s.result);
        EXPECT_EQ(a.liberadoMestre, s.master);
    }
}

}  // namespace
}  // namespace zelvar::test
