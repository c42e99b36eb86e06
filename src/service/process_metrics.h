#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace zelvar {

// What the operating system says of this process, for the usual process_* metrics: CPU
// time, resident memory, open files, start time. Read from /proc on Linux; empty fields
// where the system does not tell.
struct ProcessMetrics {
    std::optional<double> cpuSeconds;        // user and system time
    std::optional<double> residentBytes;     // resident set size
    std::optional<double> openFds;           // open file descriptors
    std::optional<double> maxFds;            // the soft limit on them
    std::optional<double> virtualBytes;      // virtual memory size
    std::optional<double> startTimeSeconds;  // since the Unix epoch
};

// The fields of /proc/PID/stat this needs, in the units of the file (clock ticks, pages).
struct ProcStat {
    quint64 utimeTicks = 0;
    quint64 stimeTicks = 0;
    quint64 startTicks = 0;  // since boot
    quint64 virtualBytes = 0;
    quint64 residentPages = 0;
};

// The stat line of /proc/PID/stat. The command name sits in parentheses and may itself
// hold blanks and parentheses: the fields are counted from its last ")". Empty when the
// line is not one.
std::optional<ProcStat> parseProcStat(const QByteArray& line);

// "btime N" of /proc/stat: the boot time, seconds since the Unix epoch.
std::optional<qint64> parseBootTime(const QByteArray& procStat);

// This process, now.
ProcessMetrics readProcessMetrics();

// The process_* families in the Prometheus text format; those the system does not give are
// left out.
QByteArray processMetricsText(const ProcessMetrics& m);

}  // namespace zelvar
