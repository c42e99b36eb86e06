/*
 * Calls the stored procedures of the access database through Qt SQL and compares the codes, rows
 * and stored values with fixed expectations. Data is loaded with runAll into a database created
 * for the test, and all but the history and demo-site tests start from kPerson. The release tests
 * chain two steps: askAccess or a literal gives a result code, and verify passes it to the
 * procedure that may turn it into 0. The scheduled releases are judged by the database's clock,
 * whereas askAccess is given its time, so the two kinds of date are chosen separately.
 */
#include <gtest/gtest.h>

#include <QSqlRecord>

#include "access_call.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

// Person 1 is linked to terminal 1 by the last row. The badge is stored left-filled with zeros to
// 16 digits, while tests ask for it as "700", so they also depend on the short form being matched
// to the stored one.
const std::vector<const char*> kPerson = {
    "INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO) VALUES (1, 'Orbita', 'S')",
    "INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (1, 'Rui', '0000000000000700', "
    "'S')",
    "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (1, 1)",
};

// Passes a refusal code through the release procedure and returns the code that comes out. An SQL
// error or an empty result is recorded as a failure and gives -1, which no test here expects, so
// the caller's comparison fails too. ADD_FAILURE is used because the ASSERT macros need a function
// that returns void.
int verify(QSqlDatabase db, int result, int person) {
    QSqlQuery q(db);
    q.prepare("EXECUTE PROCEDURE SP_VERIFICA_LIBERACAO(:INRESULTADO, :INCOD_PEDESTRE)");
    q.bindValue(":INRESULTADO", result);
    q.bindValue(":INCOD_PEDESTRE", person);
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return -1;
    }
    return q.value("OUT_RESULTADO").toInt();
}

// Stores one release period for the person. It returns void so that ASSERT_TRUE can be used; a
// failed insert leaves only this helper, and the calling test runs on with the failure recorded.
void addRelease(QSqlDatabase db, int person, const QDateTime& from, const QDateTime& to) {
    QSqlQuery q(db);
    q.prepare("INSERT INTO LIBERACOES_AGENDADAS (CODPEDESTRE, INICIO, FIM) VALUES (?, ?, ?)");
    // The placeholders are positional, so the three values must be added in the column order:
    // person, start, end.
    q.addBindValue(person);
    q.addBindValue(from);
    q.addBindValue(to);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

TEST(ScheduledRelease, LiftsTimeAndQuantityRefusalsOnlyWhileItRuns) {
    // The procedure compares with the database's own clock: periods around it.
    const QDateTime now = QDateTime::currentDateTime();
    // The two day offsets are counted from now and are read only when release is true. The member
    // in is the code handed to the procedure and out the code it must give back.
    struct Case {
        const char* name;
        bool release;
        int fromDays, toDays;
        int in;
        int out;
    };
    // Offsets -1 and 1 put now inside the period, -3 and -1 put it a day after the end, and 1 and
    // 3 a day before the start. Inside the period, codes 2, 9, 3 and 7 become 0, while 1, 37 and 5
    // must come back unchanged.
    const std::vector<Case> cases = {
        {"outside hours, release running", true, -1, 1, 2, 0},
        {"holiday, release running", true, -1, 1, 9, 0},
        {"double entry, release running", true, -1, 1, 3, 0},
        {"daily maximum, release running", true, -1, 1, 7, 0},
        {"unknown badge is never released", true, -1, 1, 1, 1},
        {"blocked person is never released", true, -1, 1, 37, 37},
        {"not at this terminal is never released", true, -1, 1, 5, 5},
        {"outside hours, no release", false, 0, 0, 2, 2},
        {"outside hours, release over", true, -3, -1, 2, 2},
        {"outside hours, release to come", true, 1, 3, 2, 2},
        {"already released stays released", true, -1, 1, 0, 0},
    };
    // A new database for each case keeps releases apart. With a shared one, the period added by
    // the first case would still cover now and would turn the 2 of "outside hours, no release"
    // into 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database;
        QSqlDatabase db = database.open();
        ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
        runAll(db, kPerson);
        // The nearest edge of a period is a whole day from now, so the time the loop takes, or a
        // small difference between the two clocks, can't move a case to the other side of it.
        if (c.release) addRelease(db, 1, now.addDays(c.fromDays), now.addDays(c.toDays));
        EXPECT_EQ(verify(db, c.in, 1), c.out);
        // Another person's release is not this person's.
        EXPECT_EQ(verify(db, c.in, 2), c.in);
    }
}

// A period ending on the current whole second covers the rest of that second: the
// insert and the call share one request, so they see the same "now".
TEST(ScheduledRelease, APeriodCoversTheWholeOfItsLastSecond) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kPerson);
    QSqlQuery q(db);
    // CURRENT_TIMESTAMP(0) drops the fraction. At 10:00:00.640 the stored FIM is 10:00:00.000,
    // already 640 ms past, and code 2 must still become 0. SUSPEND is what hands the row to the
    // caller; MS is returned only to explain a failure.
    ASSERT_TRUE(
        q.exec("EXECUTE BLOCK RETURNS (R INTEGER, MS INTEGER) AS BEGIN "
               "INSERT INTO LIBERACOES_AGENDADAS (CODPEDESTRE, INICIO, FIM) VALUES "
               "(1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), CURRENT_TIMESTAMP(0)); "
               "EXECUTE PROCEDURE SP_VERIFICA_LIBERACAO(2, 1) RETURNING_VALUES :R; "
               "MS = EXTRACT(MILLISECOND FROM CURRENT_TIMESTAMP); SUSPEND; END"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0) << "now was " << q.value(1).toInt() << " ms past FIM";
}

// Joins the two steps: the decision refuses with 2 even though a release is running, and only the
// second call, given that code and the person found by the first, makes it 0.
TEST(ScheduledRelease, TurnsTheAccessRefusalIntoARelease) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kPerson);
    // The only allowed period is 08:00 to 09:00, so a passage at 20:00 is outside it whatever the
    // weekday.
    runAll(db, {"INSERT INTO HORARIOS (CODHORARIO) VALUES (1)",
                "INSERT INTO HORARIOS_FAIXAS (CODHORARIO, DIA_SEMANA, HORA_INICIO, HORA_FIM) "
                "VALUES (1, 1, '08:00', '09:00')",
                "UPDATE PEDESTRES SET CODHORARIO = 1"});
    // The period surrounds the real present, not the fixed date asked about below, because the
    // release procedure never receives that date.
    const QDateTime now = QDateTime::currentDateTime();
    addRelease(db, 1, now.addDays(-1), now.addDays(1));
    const AccessAnswer a = askAccess(db, "700", "E", at("2026-01-06T20:00:00"), 1);
    // Fatal on purpose: if the decision gave 0, verify would return 0 as well and the last check
    // would prove nothing.
    ASSERT_EQ(a.resultado, 2);
    EXPECT_EQ(verify(db, a.resultado, a.codPedestre), 0);
}

TEST(History, InsertedRowReadsBack) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();

    // The stored members hold what must be read back after any cutting or filling. The members
    // with defaults come last, so that a row of the table can leave them out.
    struct Row {
        const char* name;
        QVariant vehicle;
        QString message;
        QVariant storedVehicle;
        QString storedMessage;
        QString badge = "0000000000000700";
        QString storedBadge = "0000000000000700";
        QString origin = "T";
    };
    const QString longText = QString(120, 'x');
    const QString veryLongText = QString(251, 'y');
    // A null that still carries the int type: it binds as SQL NULL, which is a different case from
    // the vehicle number 0 used in other rows.
    const QVariant noVehicle(QMetaType::fromType<int>());
    // Lengths traced: messages of 120 and 251 characters are stored as their first 100, and an
    // origin of 300 as its first 2. Badge "700" gains 13 zeros in front, and a badge of 70 + 16 =
    // 86 characters keeps its last 16.
    const std::vector<Row> rows = {
        {"with a vehicle", 4, "Pedestre Bloqueado", 4, "Pedestre Bloqueado"},
        {"null vehicle", noVehicle, "Crachá Mestre", noVehicle, "Crachá Mestre"},
        {"text longer than its column is cut, not refused", 0, longText, 0, longText.left(100)},
        {"texts longer than any column before are cut too", 0, veryLongText, 0,
         veryLongText.left(100), "0000000000000700", "0000000000000700", QString(300, 'T')},
        {"short badge is left-filled", 0, "", 0, "", "700"},
        {"long badge keeps its last 16", 0, "", 0, "", QString(70, '1') + "0000000000000700"},
    };
    // Carries the last access number across the rows: the first must be above 0 and each later one
    // above the one before it.
    int previous = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QDateTime when = at("2026-01-05T10:11:12");
        // The writer commits at once (the main application must see the row): one
        // explicit transaction, committed before the row is read back.
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        q.prepare(
            "EXECUTE PROCEDURE SP_INSERE_HISTORICO(:IN_DATAHORA, :IN_CRACHA, :IN_SENTIDO, "
            ":IN_CODHORARIO, :IN_TERMINAL, :IN_ESTADO, :IN_MSGERRO, :IN_CODPEDESTRE, "
            ":IN_EMPPEDESTRE, :IN_LOCAL_VISITA, :IN_TIPOPEDESTRE, :IN_TIPOACESSO, :IN_TABELA, "
            ":IN_ORIGEM, :IN_NUMLEITOR, :IN_CODVEICULO, :IN_LIBERADO_MESTRE)");
        // Integer arguments that stand next to each other get different values, such as 3 and 9 or
        // 1, 2 and 5, so that two swapped in the procedure show up when the row is read back.
        q.bindValue(":IN_DATAHORA", when);
        q.bindValue(":IN_CRACHA", r.badge);
        q.bindValue(":IN_SENTIDO", "S");
        q.bindValue(":IN_CODHORARIO", 3);
        q.bindValue(":IN_TERMINAL", 9);
        q.bindValue(":IN_ESTADO", "L");
        q.bindValue(":IN_MSGERRO", r.message);
        q.bindValue(":IN_CODPEDESTRE", 1);
        q.bindValue(":IN_EMPPEDESTRE", 2);
        q.bindValue(":IN_LOCAL_VISITA", 5);
        q.bindValue(":IN_TIPOPEDESTRE", "V");
        q.bindValue(":IN_TIPOACESSO", "Acesso");
        q.bindValue(":IN_TABELA", 3);
        q.bindValue(":IN_ORIGEM", r.origin);
        q.bindValue(":IN_NUMLEITOR", 2);
        q.bindValue(":IN_CODVEICULO", r.vehicle);
        q.bindValue(":IN_LIBERADO_MESTRE", "N");
        ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        const int number = q.value("OUTNUMACESSO").toInt();
        EXPECT_GT(number, previous);
        previous = number;
        // Ends the statement before the commit, so that no result set is still open when the
        // transaction closes.
        q.finish();
        ASSERT_TRUE(db.commit()) << db.lastError().text().toStdString();

        QSqlQuery back(db);
        back.prepare("SELECT * FROM HISTORICO WHERE ACESSO = ?");
        back.addBindValue(number);
        ASSERT_TRUE(back.exec()) << back.lastError().text().toStdString();
        ASSERT_TRUE(back.next()) << "no history row " << number;
        EXPECT_EQ(back.value("DATAHORA").toDateTime(), when);
        EXPECT_EQ(back.value("CRACHA").toString(), r.storedBadge);
        // trimmed() removes any padding of the column, leaving the letter itself to be compared,
        // here and for the other one-letter flags treated the same way.
        EXPECT_EQ(back.value("SENTIDO").toString().trimmed(), "S");
        EXPECT_EQ(back.value("CODHORARIO").toInt(), 3);
        EXPECT_EQ(back.value("TERMINAL").toInt(), 9);
        EXPECT_EQ(back.value("ESTADO").toString().trimmed(), "L");
        EXPECT_EQ(back.value("MSGERRO").toString(), r.storedMessage);
        EXPECT_EQ(back.value("PEDESTRE").toInt(), 1);
        EXPECT_EQ(back.value("EMPRESA").toInt(), 2);
        EXPECT_EQ(back.value("LOCAL_VISITA").toInt(), 5);
        EXPECT_EQ(back.value("TIPOPEDESTRE").toString(), "V");
        EXPECT_EQ(back.value("TIPOACESSO").toString(), "Acesso");
        EXPECT_EQ(back.value("TABELA").toInt(), 3);
        EXPECT_EQ(back.value("ORIGEM").toString(), r.origin.left(2));
        EXPECT_EQ(back.value("NUMLEITOR").toInt(), 2);
        // Both checks are needed: toInt() gives 0 for a null as well as for a stored 0, so only
        // isNull() tells those two rows apart.
        EXPECT_EQ(back.value("CODVEICULO").isNull(), r.storedVehicle.isNull());
        EXPECT_EQ(back.value("CODVEICULO").toInt(), r.storedVehicle.toInt());
        EXPECT_EQ(back.value("LIBERADO_MESTRE").toString().trimmed(), "N");
    }
}

TEST(DisableBadge, DisablesThatBadgeOnlyAndTheAccessSeesIt) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kPerson);
    runAll(db, {"INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA) VALUES (2, 'Eva', "
                "'0000000000000701')"});
    // The unknown badge must be accepted without an SQL error. Its call comes second, so the
    // checks below also show that it changed neither person.
    for (const char* badge : {"0000000000000700", "999"}) {  // a known and an unknown badge
        QSqlQuery q(db);
        q.prepare("EXECUTE PROCEDURE SP_DESABILITA_CRACHA(?, ?)");
        q.addBindValue(QString("PORTIX"));
        q.addBindValue(QString(badge));
        ASSERT_TRUE(q.exec()) << badge << ": " << q.lastError().text().toStdString();
    }
    QSqlQuery q(db);
    ASSERT_TRUE(
        q.exec("SELECT CODIGO, CRACHA_DESABILITADO, DESABILITADO_POR, DESABILITADO_EM "
               "FROM PEDESTRES ORDER BY CODIGO"));
    // ORDER BY CODIGO makes this row person 1, whose badge was disabled, and the next one person
    // 2, whose flag must still be null as the insert left it.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString().trimmed(), "S");
    EXPECT_EQ(q.value(2).toString(), "PORTIX");
    EXPECT_FALSE(q.value(3).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(1).isNull());
    // The decision refuses the disabled badge with 12, although it was asked in the short form and
    // disabled in the full one.
    EXPECT_EQ(askAccess(db, "700", "E", at("2026-01-05T10:00:00"), 1).resultado, 12);
}

TEST(Meals, WindowOfTheDayForAnActivePerson) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kPerson);
    runAll(db, {"INSERT INTO PEDESTRES (CODIGO, NOME, ATIVO) VALUES (2, 'Ivo', 'N')",
                "INSERT INTO REFEICOES (CODREFEICAO, HORA_INICIO, HORA_FIM) "
                "VALUES (1, '06:00', '08:59:59')",
                "INSERT INTO REFEICOES (CODREFEICAO, HORA_INICIO, HORA_FIM) "
                "VALUES (2, '11:00', '14:00')",
                "INSERT INTO REFEICOES (CODREFEICAO, HORA_INICIO, HORA_FIM) "
                "VALUES (3, '18:00', '20:00')"});
    // A meal of 0 means that no meal applies.
    struct Case {
        int person;
        const char* time;
        int meal;
    };
    // The end second belongs to the meal in full: 14:00:00.999 still gives 2 and 08:59:59.999
    // gives 1. The start isn't rounded, so 10:59:59.999 gives 0. At noon, inside meal 2, the
    // inactive person 2 and the unknown person 0 both get 0.
    for (const Case& c : std::vector<Case>{{1, "11:00:00", 2},
                                           {1, "14:00:00", 2},
                                           {1, "14:00:00.999", 2},
                                           {1, "08:59:59.999", 1},
                                           {1, "10:59:59.999", 0},
                                           {1, "19:30:00", 3},
                                           {1, "15:00:00", 0},
                                           {2, "12:00:00", 0},
                                           {0, "12:00:00", 0}}) {
        SCOPED_TRACE(QString("%1 at %2").arg(c.person).arg(c.time).toStdString());
        QSqlQuery q(db);
        q.prepare("EXECUTE PROCEDURE SP_RETORNA_REFEICAO_PEDESTRE(?, ?)");
        q.addBindValue(c.person);
        q.addBindValue(QTime::fromString(c.time, Qt::ISODate));
        // A row is required even when no meal applies: the answer is then a row holding 0, not an
        // empty result.
        ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        EXPECT_EQ(q.value("OUTRESULTADO").toInt(), c.meal);
    }
}

TEST(Fees, NextDueDateIsTheEarliestOpenFee) {
    TestDatabase database;
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    runAll(db, kPerson);
    runAll(db, {"INSERT INTO MENSALIDADE (ALUNO, VENCIMENTO, PAGAMENTO) "
                "VALUES (1, '2026-01-10', '2026-01-09')",
                "INSERT INTO MENSALIDADE (ALUNO, VENCIMENTO) VALUES (1, '2026-03-10')",
                "INSERT INTO MENSALIDADE (ALUNO, VENCIMENTO) VALUES (1, '2026-02-10')"});
    // January is the earliest date but is paid, and March was inserted before February, so neither
    // the smallest date nor the first row inserted gives the right answer.
    QSqlQuery q(db);
    q.prepare("select prox_vencimento from SP_PROX_VENCIMENTO(:aluno)");
    q.bindValue(":aluno", 1);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toDate(), QDate(2026, 2, 10));
    EXPECT_FALSE(q.next());

    // Binds a new value to the statement already prepared and runs it again. Person 2 has no fees
    // at all, and "none" is told by the lack of a row rather than by a null date.
    q.bindValue(":aluno", 2);
    ASSERT_TRUE(q.exec());
    EXPECT_FALSE(q.next());  // nothing open: no row
}

// The demo site shows what docs/database.md promises for each badge.
TEST(DemoSite, EachBadgeShowsItsRule) {
    TestDatabase database(TestDatabase::Content::Demo);
    QSqlDatabase db = database.open();
    ASSERT_TRUE(db.isOpen()) << database.error().toStdString();
    struct Case {
        const char* badge;
        int terminal;
        const char* when;
        int result;
    };
    const char* monday10 = "2026-01-05T10:00:00";
    // Some badges appear more than once to isolate one cause. Badge 1002 gives 0, 2 or 9 at the
    // same terminal depending on the date and time, and 1009 gives 0 at terminal 1 but 5 at
    // terminal 2.
    const std::vector<Case> cases = {
        {"1001", 1, monday10, 0},
        {"1002", 1, monday10, 0},
        {"1002", 1, "2026-01-05T19:00:00", 2},
        {"1002", 1, "2026-01-01T10:00:00", 9},
        {"1003", 2, monday10, 0},
        {"1004", 1, monday10, 37},
        {"1005", 1, monday10, 45},
        {"1006", 1, monday10, 12},
        {"1007", 1, monday10, 18},
        {"1008", 1, monday10, 58},
        {"1009", 1, monday10, 0},
        {"1009", 2, monday10, 5},
        {"1010", 1, monday10, 0},
        {"1012", 6, monday10, 0},
        {"1013", 1, "2026-01-05T19:00:00", 2},
        {"1014", 1, "2026-01-05T23:00:00", 0},
        {"1234", 1, monday10, 1},
        {"1001", 11, monday10, 6},
        {"9999", 1, monday10, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 at %2").arg(c.badge).arg(c.terminal).toStdString());
        EXPECT_EQ(askAccess(db, c.badge, "E", at(c.when), c.terminal).resultado, c.result);
    }
    // The second argument is the person's code, not a badge. Badge 1013 was refused with 2 in the
    // table above, and that same code is lifted here, so the demo release has to cover the real
    // present.
    EXPECT_EQ(verify(db, 2, 13), 0);  // Marta's standing release
    EXPECT_EQ(askAccess(db, "1012", "E", at(monday10), 6).codVeiculo, 1);
    // Accented names come back whole through the server's WIN1252 connection.
    EXPECT_EQ(askAccess(db, "1006", "E", at(monday10), 1).nome, QString("Fábio Nunes"));
}

}  // namespace
}  // namespace zelvar::test
