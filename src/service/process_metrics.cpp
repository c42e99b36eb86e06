/*
 * Reads this process's resource use from /proc and the system limits, and writes it as Prometheus
 * text. The two parsers only pick numbers out of text; readProcessMetrics converts ticks and pages
 * to seconds and bytes. A value that could not be read stays empty, and its family is then left
 * out rather than shown as 0. Off Linux nothing is read, so the text comes out empty.
 */
#include "service/process_metrics.h"

#include <QDir>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace zelvar {

namespace {

// A file that cannot be opened gives an empty array, which both parsers answer with no value.
QByteArray readAll(const char* path) {
    QFile f(QString::fromLatin1(path));
    // /proc files have no size: read until the end.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void family(QByteArray& out, const char* name, const char* type, const char* help,
            const std::optional<double>& value) {
    if (!value) return;
    // With 15 digits 1234567890 prints in full; the default of 6 would give 1.23457e+09.
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' +
           name + ' ' + QByteArray::number(*value, 'g', 15) + '\n';
}

}  // namespace

std::optional<ProcStat> parseProcStat(const QByteArray& line) {
    const qsizetype fim = line.lastIndexOf(')');
    if (fim < 0 || line.indexOf('(') < 0 || line.indexOf('(') > fim) return std::nullopt;
    // After the name: field 3 (state) on; utime and stime are fields 14 and 15, starttime
    // 22, vsize 23, rss 24 (numbered from 1 as proc(5) does).
    const QList<QByteArray> campos = line.mid(fim + 1).simplified().split(' ');
    // campos[0] is field 3, so field 14 is campos[11] and field 24 is campos[21].
    constexpr int kPrimeiro = 3;
    // `ok` only ever goes from true to false, so one test after the five reads catches a missing
    // or unreadable field among them.
    const auto campo = [&campos](int n, bool* ok) {
        const qsizetype i = n - kPrimeiro;
        if (i < 0 || i >= campos.size()) {
            *ok = false;
            return quint64(0);
        }
        bool esteOk = false;
        const quint64 v = campos[i].toULongLong(&esteOk);
        *ok = *ok && esteOk;
        return v;
    };
    bool ok = true;
    ProcStat s;
    s.utimeTicks = campo(14, &ok);
    s.stimeTicks = campo(15, &ok);
    s.startTicks = campo(22, &ok);
    s.virtualBytes = campo(23, &ok);
    s.residentPages = campo(24, &ok);
    if (!ok) return std::nullopt;
    return s;
}

std::optional<qint64> parseBootTime(const QByteArray& procStat) {
    for (const QByteArray& linha : procStat.split('\n')) {
        if (!linha.startsWith("btime ")) continue;
        bool ok = false;
        const qint64 v = linha.mid(6).trimmed().toLongLong(&ok);
        // A btime line that does not parse is passed over and the search goes on.
        if (ok) return v;
    }
    return std::nullopt;
}

ProcessMetrics readProcessMetrics() {
    ProcessMetrics m;
#ifdef Q_OS_LINUX
    // sysconf gives -1 on failure, hence the tests above 0 before either value is used.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long pagina = ::sysconf(_SC_PAGESIZE);
    if (const auto s = parseProcStat(readAll("/proc/self/stat")); s && ticks > 0) {
        // 250 user and 50 system ticks at 100 a second make 3 s.
        m.cpuSeconds = double(s->utimeTicks + s->stimeTicks) / double(ticks);
        m.virtualBytes = double(s->virtualBytes);
        if (pagina > 0) m.residentBytes = double(s->residentPages) * double(pagina);
        // Boot time plus ticks since boot: 1700000000 and 4550 ticks at 100 a second give
        // 1700000045.5.
        if (const auto boot = parseBootTime(readAll("/proc/stat")))
            m.startTimeSeconds = double(*boot) + double(s->startTicks) / double(ticks);
    }
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The filter needs System: sockets and pipes appear as links that lead to no ordinary file,
    // and Qt would leave them out.
    if (fds.exists())
        // The listing's own descriptor is counted too, as every reader of this folder does.
        m.openFds =
            double(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    rlimit limite{};
    // Without a limit the field stays empty, so RLIM_INFINITY is not published as a huge number.
    if (::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY)
        m.maxFds = double(limite.rlim_cur);
#endif
    return m;
}

QByteArray processMetricsText(const ProcessMetrics& m) {
    QByteArray out;
    family(out, "process_cpu_seconds_total", "counter", "User and system CPU time spent, seconds.",
           m.cpuSeconds);
    family(out, "process_resident_memory_bytes", "gauge", "Resident memory size, bytes.",
           m.residentBytes);
    family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size, bytes.",
           m.virtualBytes);
    family(out, "process_open_fds", "gauge", "Open file descriptors.", m.openFds);
    family(out, "process_max_fds", "gauge", "Limit on open file descriptors.", m.maxFds);
    family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since the Unix epoch, seconds.", m.startTimeSeconds);
    return out;
}

}  // namespace zelvar
