/*
 * Benchmarks the stored procedures on a throwaway copy of a database. runBench copies the file,
 * opens the copy and hands it to measure, which fills it with test people and passages and then
 * runs the timed steps in turn, each writing its figures into the shared BenchReport. The first
 * step that fails ends the run with its error. The order matters: the decisions are timed on both
 * sides of the statistics refresh, and the history inserts come last, so their rows are not yet
 * there while the decisions are timed. formatBenchReport then needs only the report.
 */
#include "dbadmin/site_bench.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <tuple>
#include <utility>
#include <vector>

#include "dbadmin/admin_connection.h"
#include "dbadmin/index_statistics.h"

namespace zelvar {
namespace {

constexpr quint32 kSeed = 14;  // the same people drawn on every run
// Calls made before the timed ones and left out of the figures, so that first-call costs such as
// cold caches do not weigh on the percentiles.
constexpr int kWarmUpCalls = 200;

qint64 threadCpuNanoseconds() {
    // This clock counts only the calling thread: work done by a server process or by another
    // thread does not show in it.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Wall-clock and CPU time of each timed call.
struct CallTimes {
    std::vector<qint64> wall;
    std::vector<qint64> cpu;
    QElapsedTimer timer;
    qint64 cpuStart = 0;

    // The wall timer starts last here and is read first in stop(), so reading the CPU clock does
    // not count as wall time.
    void start() {
        cpuStart = threadCpuNanoseconds();
        timer.start();
    }
    void stop() {
        wall.push_back(timer.nsecsElapsed());
        cpu.push_back(threadCpuNanoseconds() - cpuStart);
    }
};

// Gives the median and the 99th percentile in milliseconds. The vector is taken by value because
// it is sorted here, while the caller's samples keep their order; without samples both figures are
// 0.
std::pair<double, double> p50p99(std::vector<qint64> nanoseconds) {
    if (nanoseconds.empty()) return {0, 0};
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto at = [&](double share) {
        // Nearest rank, counted from 0: with 5 samples, 0.50 gives ceil(2.5) - 1 = 2, the middle
        // one, and 0.99 gives ceil(4.95) - 1 = 4, the slowest.
        const size_t i = static_cast<size_t>(std::ceil(share * nanoseconds.size())) - 1;
        return nanoseconds[std::min(i, nanoseconds.size() - 1)] / 1e6;
    };
    return {at(0.50), at(0.99)};
}

Percentiles percentiles(const CallTimes& times) {
    Percentiles p;
    std::tie(p.p50Ms, p.p99Ms) = p50p99(times.wall);
    std::tie(p.cpuP50Ms, p.cpuP99Ms) = p50p99(times.cpu);
    return p;
}

AdminResult failure(const QString& what, const QSqlQuery& q) {
    return AdminResult::failure(what + ": " + q.lastError().text());
}

// Measures the baseline: the procedure only returns one row, so its time is the cost of a call as
// such, which the decision times contain as well.
AdminResult timeEmptyCall(QSqlDatabase db, int calls, Percentiles& out) {
    QSqlQuery create(db);
    // CREATE OR ALTER works whether or not the copied database already has this procedure.
    if (!create.exec("CREATE OR ALTER PROCEDURE SP_TESTE_VAZIO RETURNS (R INTEGER) AS "
                     "BEGIN R = 0; END"))
        return failure("não foi possível criar o procedimento vazio", create);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare("EXECUTE PROCEDURE SP_TESTE_VAZIO"))
        return failure("não foi possível preparar o procedimento vazio", q);
    CallTimes times;
    for (int i = 0; i < kWarmUpCalls + calls; ++i) {
        // Drops the warm-up samples once: calls 0 to 199 are forgotten and exactly `calls` samples
        // remain from call 200 on.
        if (i == kWarmUpCalls) times = CallTimes{};
        times.start();
        // Fetching the row is part of the timed call; finish() comes after the clock has stopped
        // and frees the statement for the next round.
        if (!q.exec() || !q.next()) return failure("o procedimento vazio falhou", q);
        times.stop();
        q.finish();
    }
    out = percentiles(times);
    return AdminResult::success();
}

// `seed` draws the people: each round its own, so that no round finds the pages of its
// people already read by the round before.
AdminResult timeDecisions(QSqlDatabase db, const BenchSite& site, int calls, quint32 seed,
                          Percentiles& out, int& released) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare("EXECUTE PROCEDURE SP_LIBERA_ACESSO_PEDESTRE(?, 'I', ?, ?, NULL, 'N', 'N', 1)"))
        return failure("não foi possível preparar a decisão", q);
    // After every row of today: the minimum interval has passed and the daily maximum is
    // counted over the whole day.
    const QDateTime when = QDateTime::fromString(site.today + "T23:00:00", Qt::ISODate);
    // The warm-up draws from this generator too, so the people timed depend on the seed and on
    // kWarmUpCalls.
    QRandomGenerator random(seed);
    CallTimes times;
    released = 0;
    for (int i = 0; i < kWarmUpCalls + calls; ++i) {
        if (i == kWarmUpCalls) times = CallTimes{};
        const int person = static_cast<int>(random.bounded(site.people));
        // bounded() gives 0 to people - 1, so with 500 people the badges run from 100001 to
        // 100500. The badges of the filled site have to match this numbering.
        q.addBindValue(QString::number(100001 + person));
        q.addBindValue(when);
        q.addBindValue(site.terminal);
        // The values are bound before the clock starts, so only executing and fetching are timed.
        times.start();
        if (!q.exec() || !q.next()) return failure("a decisão falhou", q);
        times.stop();
        // Warm-up decisions are not counted, so `released` can be read as a share of `calls`.
        if (i >= kWarmUpCalls && q.value("RESULTADO").toInt() == 0) ++released;
        q.finish();
    }
    out = percentiles(times);
    return AdminResult::success();
}

// Rows per second through SP_INSERE_HISTORICO, `group` rows per commit.
AdminResult timeInserts(QSqlDatabase db, const BenchSite& site, int rows, int group,
                        double& perSecond) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare("EXECUTE PROCEDURE SP_INSERE_HISTORICO(?, ?, 'E', 0, ?, 'L', '', ?, 0, 0, "
                   "'P', 'Acesso', 0, 'T', 1, NULL, 'N')"))
        return failure("não foi possível preparar a gravação do histórico", q);
    const QDateTime when = QDateTime::fromString(site.today + "T23:30:00", Qt::ISODate);
    QRandomGenerator random(kSeed);
    QElapsedTimer timer;
    // One clock covers the whole loop, opening and committing the transactions included, because
    // the cost of a commit is what the two group sizes bring out.
    timer.start();
    // `done` advances only in the inner loop, so `group` must be at least 1. The last group may be
    // short: 10000 rows by 64 make 156 full groups and one of 16.
    for (int done = 0; done < rows;) {
        if (!db.transaction())
            return AdminResult::failure("não foi possível abrir a transação: " +
                                        db.lastError().text());
        for (int i = 0; i < group && done < rows; ++i, ++done) {
            const int person = static_cast<int>(random.bounded(site.people));
            q.addBindValue(when);
            q.addBindValue(QString::number(100001 + person));
            q.addBindValue(site.terminal);
            // The same draw gives the badge and the person's code, which relies on the filled site
            // numbering both in step.
            q.addBindValue(site.firstPerson + person);
            if (!q.exec() || !q.next()) {
                // The error text is taken before finish() and rollback(), which may clear it.
                // Groups committed earlier stay in the copy.
                const AdminResult r = failure("a gravação do histórico falhou", q);
                q.finish();
                db.rollback();
                return r;
            }
            q.finish();
        }
        if (!db.commit())
            return AdminResult::failure("falha ao confirmar o histórico: " + db.lastError().text());
    }
    // Nanoseconds to rows per second: 1000 rows in 2e9 ns give 500. The lower bound of 1 keeps the
    // division away from zero.
    perSecond = rows * 1e9 / std::max<qint64>(1, timer.nsecsElapsed());
    return AdminResult::success();
}

AdminResult timeOfflineList(QSqlDatabase db, int terminal, qint64& rows, double& ms) {
    // The full list the server sends a terminal (its offline-list query, all people).
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare("SELECT DISTINCT P.CODIGO, P.CRACHA FROM PEDESTRES P "
                   "INNER JOIN TERMINAIS_PEDESTRES TP ON TP.CODPEDESTRE = P.CODIGO "
                   "WHERE P.ATIVO = 'S' AND TP.CODTERMINAL = ?"))
        return failure("não foi possível preparar a lista offline", q);
    CallTimes times;
    // There is no warm-up here: five full runs are timed and the median is reported, so one slow
    // first read does not decide the figure.
    for (int run = 0; run < 5; ++run) {
        times.start();
        q.addBindValue(terminal);
        if (!q.exec()) return failure("a lista offline falhou", q);
        // Counted anew on each run, so the caller gets the length of one list and not the sum of
        // five.
        rows = 0;
        while (q.next()) {
            // The badge is converted and dropped, so that the time includes fetching the column as
            // text.
            q.value(1).toString();
            ++rows;
        }
        times.stop();
        q.finish();
    }
    ms = percentiles(times).p50Ms;
    return AdminResult::success();
}

// Tells whether the database forces its writes to disk, which weighs heavily on the cost of a
// commit. A query that fails also gives false, so the report then says the setting is off.
bool forcedWrites(QSqlDatabase db) {
    QSqlQuery q(db);
    return q.exec("SELECT MON$FORCED_WRITES FROM MON$DATABASE") && q.next() &&
           q.value(0).toInt() == 1;
}

// Fills `report` step by step, so after a failure it still holds the figures of the steps before.
// The fill must come first, as the later steps take their people and terminal from report.site.
AdminResult measure(QSqlDatabase db, const BenchOptions& options, BenchReport& report,
                    const std::function<void(const QString&)>& progress) {
    progress("preenchendo o site de teste");
    QElapsedTimer fill;
    fill.start();
    AdminResult r = fillBenchSite(db, options.size, report.site);
    if (!r) return r;
    report.fillSeconds = fill.nsecsElapsed() / 1e9;

    progress("medindo as chamadas");
    if (!(r = timeEmptyCall(db, options.calls, report.emptyCall))) return r;
    // The count of the first round is dropped; the report carries the one of the round after the
    // refresh.
    int released = 0;
    if (!(r = timeDecisions(db, report.site, options.calls, kSeed, report.decisionStale, released)))
        return r;
    progress("atualizando as estatísticas dos índices");
    if (!(r = refreshIndexStatistics(db))) return r;
    if (!(r = timeDecisions(db, report.site, options.calls, kSeed + 1, report.decisionFresh,
                            report.released)))
        return r;
    progress("medindo a lista offline e o histórico");
    if (!(r = timeOfflineList(db, report.site.terminal, report.offlineRows, report.offlineMs)))
        return r;
    report.forcedWrites = forcedWrites(db);
    if (!(r = timeInserts(db, report.site, options.singleInserts, 1,
                          report.singleInsertsPerSecond)))
        return r;
    return timeInserts(db, report.site, options.groupInserts, options.groupSize,
                       report.groupInsertsPerSecond);
}

// Three decimals keep microseconds visible: 0.0424 becomes "0.042 ms".
QString ms(double value) {
    return QString::number(value, 'f', 3) + " ms";
}

}  // namespace

AdminResult runBench(const BenchOptions& options, BenchReport& report,
                     const std::function<void(const QString&)>& progress) {
    const QFileInfo source(options.path);
    // A server address such as host/port:file is refused here, because the file itself has to be
    // copied.
    if (!source.isFile())
        return AdminResult::failure(
            QString("%1 não é um arquivo de banco local (o teste trabalha numa cópia dele)")
                .arg(options.path));
    // Declared before the connection, and so destroyed after it: the copy is still there while the
    // connection is being closed.
    QTemporaryDir work;
    if (!work.isValid())
        return AdminResult::failure("não foi possível criar uma pasta temporária: " +
                                    work.errorString());
    const QString copy = work.filePath(source.fileName());
    progress(QString("copiando %1 para %2").arg(options.path, copy));
    if (!QFile::copy(options.path, copy))
        return AdminResult::failure(QString("não foi possível copiar %1").arg(options.path));
    // Clears what an earlier run left in the caller's report, then keeps the settings that the
    // text needs beside the figures.
    report = BenchReport{};
    report.size = options.size;
    report.calls = options.calls;
    report.groupSize = options.groupSize;
    // With a server, the path of the copy is resolved by that server, so it must see the same file
    // system.
    AdminConnection conn(options.server.isEmpty() ? copy : options.server + ':' + copy);
    if (!conn.isOpen()) return AdminResult::failure(conn.error());
    return measure(conn.database(), options, report, progress);
}

QString formatBenchReport(const BenchReport& r) {
    QStringList lines;
    lines << QString(
                 "site de teste: %1 pessoas, %2 passagens em %3 dias, %4 de hoje "
                 "(preenchido em %5 s)")
                 .arg(r.size.people)
                 .arg(r.size.historyRows)
                 .arg(r.size.historyDays)
                 .arg(r.size.rowsToday)
                 .arg(QString::number(r.fillSeconds, 'f', 1));
    // Both decision rounds and the baseline share this layout, so their lines can be compared
    // figure by figure.
    const auto line = [](const QString& what, const Percentiles& p) {
        return QString("%1 p50 %2, p99 %3 (CPU p50 %4, p99 %5)")
            .arg(what, ms(p.p50Ms), ms(p.p99Ms), ms(p.cpuP50Ms), ms(p.cpuP99Ms));
    };
    lines << line("procedimento vazio:", r.emptyCall) + QString(" (%1 chamadas)").arg(r.calls);
    lines << line("decisão, estatísticas como estavam:", r.decisionStale);
    lines << line("decisão, estatísticas atualizadas:", r.decisionFresh) +
                 QString(" (%1 de %2 liberadas)").arg(r.released).arg(r.calls);
    lines << QString("histórico, um commit por passagem: %1 passagens/s (gravação forçada %2)")
                 .arg(std::lround(r.singleInsertsPerSecond))
                 .arg(r.forcedWrites ? "ligada" : "desligada");
    lines << QString("histórico, %1 passagens por commit: %2 passagens/s")
                 .arg(r.groupSize)
                 .arg(std::lround(r.groupInsertsPerSecond));
    lines << QString("lista offline do terminal %1: %2 crachás em %3")
                 .arg(r.site.terminal)
                 .arg(r.offlineRows)
                 .arg(ms(r.offlineMs));
    return lines.join('\n') + '\n';
}

}  // namespace zelvar
