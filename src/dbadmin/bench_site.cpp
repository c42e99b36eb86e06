/*
 * Fills a database with a test site: terminals if none is in operation, a schedule open all week,
 * people with consecutive badges, and their passages over a number of days. The steps run in that
 * order because later ones use the numbers found earlier, which are kept in the site structure.
 * Each statement is committed by itself, so a failure leaves the earlier steps in the database.
 */
#include "dbadmin/bench_site.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace zelvar {
namespace {

// Person number i, counted from 0, has badge kFirstBadge + i. The history is built on the same
// sum, so it matches the people without looking them up.
constexpr qint64 kFirstBadge = 100001;
constexpr int kRowsPerBlock = 50000;    // history rows per statement and commit
constexpr int kSecondsOfToday = 79200;  // today's rows lie in 00:00-22:00

// Runs one statement in its own transaction. The error text is copied before finish() and
// rollback, and the query is finished before the transaction ends so that no active statement
// stands in the way.
AdminResult run(QSqlDatabase db, const QString& what, const QString& sql) {
    if (!db.transaction()) return AdminResult::failure(what + ": " + db.lastError().text());
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        const QString error = q.lastError().text();
        q.finish();
        db.rollback();
        return AdminResult::failure(what + ": " + error);
    }
    q.finish();
    if (!db.commit()) return AdminResult::failure(what + ": " + db.lastError().text());
    return AdminResult::success();
}

// On failure the value is left as it was.
bool scalar(QSqlDatabase db, const QString& sql, qint64& value) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return false;
    value = q.value(0).toLongLong();
    return true;
}

// History rows [from, from + count) of one day. Row k belongs to person k mod people and
// is that person's (k / people)-th row of the day; its direction makes the person's last
// row of the day an exit.
QString historyBlock(const BenchSite& site, const QDate& day, qint64 dayRows, qint64 from,
                     qint64 count) {
    // Spreads the day's rows evenly in whole seconds: 1000 rows give a step of 79, so the last one
    // falls at second 78921. With 100000 rows the division gives 0, raised to 1, and MINVALUE in
    // the block holds the rows past second 79200 at 22:00:00. The inner max avoids a division by
    // zero.
    const qint64 step = std::max<qint64>(1, kSecondsOfToday / std::max<qint64>(1, dayRows));
    // M is the number of rows the person has that day. With 10 rows and 4 people, persons 0 and 1
    // have 3 and the others 2; the directions run S, E, S for the first two and E, S for the rest,
    // so both end with 'S'. The arg() calls fill the lowest marker first, so their order must
    // follow the numbers.
    return QString(
               "EXECUTE BLOCK AS "
               "DECLARE K BIGINT = %1; DECLARE P INTEGER; DECLARE J INTEGER; DECLARE M INTEGER; "
               "BEGIN "
               "  WHILE (K < %2) DO BEGIN "
               "    P = MOD(K, %3); J = K / %3; "
               "    M = %4 / %3 + IIF(P < MOD(%4, %3), 1, 0); "
               "    INSERT INTO HISTORICO (ACESSO, DATAHORA, CRACHA, SENTIDO, TERMINAL, ESTADO, "
               "      PEDESTRE, TIPOPEDESTRE, TIPOACESSO, TABELA, ORIGEM, NUMLEITOR, "
               "      LIBERADO_MESTRE) "
               "    VALUES (0, DATEADD(MINVALUE(:K * %5, %6) SECOND TO TIMESTAMP '%7 00:00:00'), "
               "      LPAD(%8 + :P, 16, '0'), IIF(MOD(:M - 1 - :J, 2) = 0, 'S', 'E'), %9, 'L', "
               "      %10 + :P, 'P', 'Acesso', 0, 'T', 1, 'N'); "
               "    K = K + 1; "
               "  END "
               "END")
        .arg(from)
        .arg(from + count)
        .arg(site.people)
        .arg(dayRows)
        .arg(step)
        .arg(kSecondsOfToday)
        .arg(day.toString("yyyy-MM-dd"))
        .arg(kFirstBadge)
        .arg(site.terminal)
        .arg(site.firstPerson);
}

AdminResult fillHistory(QSqlDatabase db, const BenchSiteSize& size, const BenchSite& site) {
    const QDate today = QDate::fromString(site.today, "yyyy-MM-dd");
    const int earlierDays = std::max(0, size.historyDays - 1);
    // All rows that are not today's; with no earlier day there are none to share out.
    const qint64 earlierRows = earlierDays > 0 ? size.historyRows - size.rowsToday : 0;
    for (int d = earlierDays; d >= 0; --d) {
        // Today is tested first, so earlierDays is never 0 in the division. The remainder goes one
        // by one to the oldest days: 10 rows over 3 earlier days become 4, 3 and 3.
        const qint64 dayRows = d == 0 ? size.rowsToday
                                      : earlierRows / earlierDays +
                                            (earlierDays - d < earlierRows % earlierDays ? 1 : 0);
        // A day of 120000 rows is written as blocks of 50000, 50000 and 20000. Each block still
        // gets the whole day's count, as the time step and the directions depend on it.
        for (qint64 from = 0; from < dayRows; from += kRowsPerBlock) {
            const AdminResult r =
                run(db, "não foi possível gerar o histórico",
                    historyBlock(site, today.addDays(-d), dayRows, from,
                                 std::min<qint64>(kRowsPerBlock, dayRows - from)));
            if (!r) return r;
        }
    }
    return AdminResult::success();
}

}  // namespace

AdminResult fillBenchSite(QSqlDatabase db, const BenchSiteSize& size, BenchSite& site) {
    if (size.people <= 0 || size.historyDays <= 0 || size.rowsToday < 0 ||
        size.historyRows < size.rowsToday)
        return AdminResult::failure(
            "o site de teste pede pessoas e dias, e não mais passagens hoje que no total");
    // With a single day there is no earlier one to take the remaining rows.
    if (size.historyDays == 1 && size.historyRows != size.rowsToday)
        return AdminResult::failure("com um só dia de histórico, todas as passagens são de hoje");
    site.people = size.people;
    // The date is taken once and reused by fillHistory, so a run that passes midnight keeps the
    // same "today".
    site.today = QDate::currentDate().toString("yyyy-MM-dd");

    qint64 value = 0;
    if (!scalar(db, "SELECT COUNT(*) FROM TERMINAIS WHERE EMOPERACAO = 'S'", value))
        return AdminResult::failure("não foi possível ler os terminais: " + db.lastError().text());
    // Terminals already in operation are used as they are; only without any are two test terminals
    // added.
    if (value == 0) {
        qint64 highest = 0;
        if (!scalar(db, "SELECT COALESCE(MAX(CODTERMINAL), 0) FROM TERMINAIS", highest))
            return AdminResult::failure("não foi possível ler os terminais");
        // The two new numbers must not pass 255: with 253 as the highest they are 254 and 255.
        if (highest > 253)
            return AdminResult::failure("não há números livres para os terminais de teste");
        for (qint64 n = highest + 1; n <= highest + 2; ++n) {
            const AdminResult r =
                run(db, "não foi possível incluir terminais",
                    QString("INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, MODELOTERMINAL, "
                            "LINHA_FIRMWARE, EMOPERACAO, ENDERECOIP, ACIONAMENTOLEITOR1, "
                            "SENTIDO_OPERACAO) VALUES (%1, 'Teste %1', 'Orbita', 'Vexa Acesso', "
                            "'S', '', 1, 'I')")
                        .arg(n));
            if (!r) return r;
        }
    }
    if (!scalar(db, "SELECT MIN(CODTERMINAL) FROM TERMINAIS WHERE EMOPERACAO = 'S'", value))
        return AdminResult::failure("não foi possível ler os terminais");
    // The history rows all carry this one terminal, the lowest number in operation.
    site.terminal = static_cast<int>(value);

    AdminResult r =
        run(db, "não foi possível incluir o horário",
            "EXECUTE BLOCK AS DECLARE H INTEGER; DECLARE D INTEGER = 0; BEGIN "
            "  SELECT COALESCE(MAX(CODHORARIO), 0) + 1 FROM HORARIOS INTO H; "
            "  INSERT INTO HORARIOS (CODHORARIO, DESCRICAO, PERMITE_FERIADO) "
            "    VALUES (:H, 'Teste: todo dia', 'S'); "
            "  WHILE (D < 7) DO BEGIN "
            "    INSERT INTO HORARIOS_FAIXAS (CODHORARIO, DIA_SEMANA, HORA_INICIO, HORA_FIM) "
            "      VALUES (:H, :D, '00:00:00', '23:59:59'); "
            "    D = D + 1; "
            "  END "
            "END");
    if (!r) return r;
    if (!scalar(db, "SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM PEDESTRES", value))
        return AdminResult::failure("não foi possível ler as pessoas");
    site.firstPerson = static_cast<int>(value);
    qint64 badgeInUse = 0;
    // The column is compared as text, so both limits are padded to 16 digits like the badges
    // inserted below; with equal lengths, text order is number order.
    scalar(db,
           QString("SELECT COUNT(*) FROM PEDESTRES WHERE CRACHA BETWEEN '%1' AND '%2'")
               .arg(QString::number(kFirstBadge).rightJustified(16, '0'),
                    QString::number(kFirstBadge + size.people - 1).rightJustified(16, '0')),
           badgeInUse);
    if (badgeInUse > 0)
        return AdminResult::failure(QString("os crachás %1 a %2 já existem nesse banco")
                                        .arg(kFirstBadge)
                                        .arg(kFirstBadge + size.people - 1));
    // The schedule is found again as the highest number, which the step above has just given it.
    // Each person is linked to the terminals in operation, so those must exist by now. One
    // statement inserts them all, so a failure leaves no partial list of people.
    r = run(
        db, "não foi possível incluir as pessoas",
        QString("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE H INTEGER; BEGIN "
                "  SELECT MAX(CODHORARIO) FROM HORARIOS INTO H; "
                "  WHILE (I < %1) DO BEGIN "
                "    INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, MATRICULA, TIPO, ATIVO, "
                "      CODHORARIO, ANTIPASSBACK, MAX_ACESSOS_DIA, INTERVALO_MINIMO) "
                "      VALUES (%2 + :I, 'Pessoa ' || (%3 + :I), LPAD(%3 + :I, 16, '0'), "
                "      %3 + :I, 'P', 'S', :H, 'S', 50, 1); "
                "    INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) "
                "      SELECT T.CODTERMINAL, %2 + :I FROM TERMINAIS T WHERE T.EMOPERACAO = 'S'; "
                "    I = I + 1; "
                "  END "
                "END")
            .arg(size.people)
            .arg(site.firstPerson)
            .arg(kFirstBadge));
    if (!r) return r;
    // The history comes last because it uses the person codes, badges and terminal settled above.
    return fillHistory(db, size, site);
}

}  // namespace zelvar
