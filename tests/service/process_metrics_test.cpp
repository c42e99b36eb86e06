// The process_* metrics: the stat line of /proc read right whatever the program is called,
// and this very process measured as the system sees it.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <vector>

#include "service/process_metrics.h"

namespace zelvar::test {
namespace {

TEST(ProcStat, FieldsAreCountedFromTheLastParenthesisOfTheName) {
    // Fields 3 to 24 of proc(5), with utime 120, stime 30, starttime 4500, vsize 81920,
    // rss 512.
    const QByteArray resto =
        " S 1 1234 1234 0 -1 4194560 900 0 0 0 120 30 0 0 20 0 3 0 4500 81920 512 "
        "18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 2 0 0 0 0 0\n";
    struct Case {
        const char* name;
        QByteArray line;
        bool parsed;
    };
    const std::vector<Case> cases = {
        {"plain name", "1234 (zelvar)" + resto, true},
        {"blanks and parentheses in the name", "1234 (zel (var) x) y)" + resto, true},
        {"no name", "1234 zelvar" + resto, false},
        {"cut short", "1234 (zelvar) S 1 1234 1234 0 -1 4194560 900 0 0 0 120", false},
        {"a field that is not a number",
         "1234 (zelvar) S 1 1234 1234 0 -1 4194560 900 0 0 0 "
         "doze 30 0 0 20 0 3 0 4500 81920 512\n",
         false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = parseProcStat(c.line);
        ASSERT_EQ(s.has_value(), c.parsed);
        if (!s) continue;
        EXPECT_EQ(s->utimeTicks, 120u);
        EXPECT_EQ(s->stimeTicks, 30u);
        EXPECT_EQ(s->startTicks, 4500u);
        EXPECT_EQ(s->virtualBytes, 81920u);
        EXPECT_EQ(s->residentPages, 512u);
    }
}

TEST(ProcStat, BootTimeIsTheBtimeLine) {
    EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5\nbtime 1767225600\nprocesses 9\n"),
              std::optional<qint64>(1767225600));
    EXPECT_EQ(parseBootTime("cpu  1 2 3\nprocesses 9\n"), std::nullopt);
    EXPECT_EQ(parseBootTime("btime soon\n"), std::nullopt);
}

#ifdef Q_OS_LINUX
TEST(ProcessMetrics, ThisProcessAsTheSystemSeesIt) {
    // The first temporary file may open what Qt keeps open after it (its random source).
    QTemporaryFile primeiro;
    ASSERT_TRUE(primeiro.open());
    const ProcessMetrics antes = readProcessMetrics();
    ASSERT_TRUE(antes.cpuSeconds && antes.residentBytes && antes.openFds && antes.startTimeSeconds);
    EXPECT_GT(*antes.residentBytes, 0);
    // Started before now, and not before the machine booted.
    EXPECT_LE(*antes.startTimeSeconds, double(QDateTime::currentSecsSinceEpoch() + 1));
    QFile stat(QStringLiteral("/proc/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const auto boot = parseBootTime(stat.readAll());
    stat.close();
    ASSERT_TRUE(boot);
    EXPECT_GE(*antes.startTimeSeconds, double(*boot));

    // Three more files open: three more descriptors.
    std::vector<std::unique_ptr<QTemporaryFile>> arquivos;
    for (int i = 0; i < 3; ++i) {
        arquivos.push_back(std::make_unique<QTemporaryFile>());
        ASSERT_TRUE(arquivos.back()->open());
    }
    const ProcessMetrics depois = readProcessMetrics();
    ASSERT_TRUE(depois.openFds);
    EXPECT_EQ(*depois.openFds, *antes.openFds + 3);

    // CPU spent shows in the counter (the system counts it in ticks: spend until one falls).
    volatile quint64 soma = 0;
    std::optional<double> cpu = readProcessMetrics().cpuSeconds;
    for (int rodada = 0; rodada < 100000 && cpu && *cpu <= *antes.cpuSeconds; ++rodada) {
        for (int i = 0; i < 100000; ++i) soma = soma + quint64(i);
        cpu = readProcessMetrics().cpuSeconds;
    }
    ASSERT_TRUE(cpu);
    EXPECT_GT(*cpu, *antes.cpuSeconds);
}
#endif

TEST(ProcessMetrics, TheTextHasTheUsualFamiliesAndLeavesOutWhatIsNotKnown) {
    ProcessMetrics m;
    m.cpuSeconds = 1.5;
    m.residentBytes = 4096;
    m.openFds = 12;
    m.startTimeSeconds = 1767225600.25;
    const QByteArray texto = processMetricsText(m);
    for (const char* linha : {
             "# TYPE process_cpu_seconds_total counter\nprocess_cpu_seconds_total 1.5\n",
             "# TYPE process_resident_memory_bytes gauge\nprocess_resident_memory_bytes 4096\n",
             "# TYPE process_open_fds gauge\nprocess_open_fds 12\n",
             "# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds 1767225600.25\n",
         })
        EXPECT_TRUE(texto.contains(linha)) << linha << "\n" << texto.toStdString();
    // Not given by the system: not shown (a 0 would read as a real value).
    EXPECT_FALSE(texto.contains("process_max_fds"));
    EXPECT_FALSE(texto.contains("process_virtual_memory_bytes"));
}

}  // namespace
}  // namespace zelvar::test
