// The text of /metrics and /health from a snapshot: what a Prometheus scraper and a
// load balancer read.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "service/health_report.h"

namespace zelvar::test {
namespace {

// Decoded as UTF-8 because a label of exemplo() holds "sessões". Empty parts are skipped, so the
// newline that ends the text adds no entry.
QStringList linhas(const QByteArray& texto) {
    return QString::fromUtf8(texto).split(u'\n', Qt::SkipEmptyParts);
}

// Fields not set here keep their defaults. The stopped-communication check at the end of the
// health test counts on those defaults being healthy under a limit of 10.
HealthSnapshot exemplo() {
    HealthSnapshot s;
    s.communicating = true;
    s.databaseConnected = true;
    s.terminals = 3;
    s.online = 2;
    s.terminalsByState = {{QStringLiteral("ESTADO_POLLING"), 2},
                          {QStringLiteral("ESTADO_CONECTAR"), 1}};
    s.historySpool = 4;
    ServiceMetrics m;
    m.countDecision(0);
    m.countDecision(0);
    m.countDecision(2);
    m.countPassage();
    m.countTicketsCollected(5);
    // The quotes make the label need escaping, and the blank inside it tests how a line is cut
    // into name and value.
    m.countBoundHit(QStringLiteral("sessões \"link\""));
    // The three samples are in microseconds: 400 + 3000 + 9000000 = 9003400, the 9.0034 seconds
    // expected as the histogram's sum.
    m.recordReadToRelease(400);      // first bucket
    m.recordReadToRelease(3000);     // 5 ms
    m.recordReadToRelease(9000000);  // above every edge: only +Inf
    s.counters = m.snapshot();
    return s;
}

TEST(MetricsText, EveryLineIsACommentOrASampleAndEachFamilyIsTyped) {
    // At most one label is accepted. Inside its quotes a bare quote or a lone backslash fails the
    // match, so the bound's name passes only when escaped.
    const QRegularExpression amostra(
        QStringLiteral(R"(^[a-z_]+(\{[a-z]+="([^"\\]|\\.)*"\})? -?[0-9.e+-]+$)"));
    QStringList tipados;
    // The list of typed families grows as the lines go by, so a sample printed before its # TYPE
    // line fails.
    for (const QString& l : linhas(metricsText(exemplo()))) {
        if (l.startsWith(QLatin1String("# TYPE "))) {
            tipados << l.section(u' ', 2, 2);
            continue;
        }
        if (l.startsWith(QLatin1String("# HELP "))) continue;
        EXPECT_TRUE(amostra.match(l).hasMatch()) << l.toStdString();
        // Cut at the brace first: a label's value may hold blanks, as "sessões \"link\"" does.
        const QString nome = l.section(u'{', 0, 0).section(u' ', 0, 0);
        // Histogram samples carry a suffix that their # TYPE line lacks: x_bucket, x_sum and
        // x_count all belong to x. The full name is accepted too, for a plain family that happens
        // to end that way.
        const QString familia =
            QString(nome).remove(QRegularExpression(QStringLiteral("_(bucket|sum|count)$")));
        EXPECT_TRUE(tipados.contains(familia) || tipados.contains(nome)) << l.toStdString();
    }
    // removeDuplicates() returns how many entries it took out, so 0 means none was repeated.
    EXPECT_EQ(tipados.removeDuplicates(), 0) << "a family typed twice";
}

TEST(MetricsText, CountersStatesAndBoundsCarryTheirLabels) {
    const QStringList l = linhas(metricsText(exemplo()));
    // Whole lines are compared, so "zelvar_terminals 3" is not met by a longer line that contains
    // it.
    for (const char* esperado : {
             "zelvar_terminals 3",
             "zelvar_terminals_online 2",
             "zelvar_terminals_by_state{state=\"ESTADO_POLLING\"} 2",
             "zelvar_terminals_by_state{state=\"ESTADO_CONECTAR\"} 1",
             "zelvar_decisions_total{result=\"0\"} 2",
             "zelvar_decisions_total{result=\"2\"} 1",
             "zelvar_passages_total 1",
             "zelvar_tickets_collected_total 5",
             "zelvar_history_spool 4",
             "zelvar_bound_hits_total{bound=\"sessões \\\"link\\\"\"} 1",
         })
        EXPECT_TRUE(l.contains(QString::fromUtf8(esperado))) << esperado;
}

TEST(MetricsText, HistogramBucketsAreCumulativeAndInfHoldsEverySample) {
    const QStringList l = linhas(metricsText(exemplo()));
    const QString prefixo = QStringLiteral("zelvar_read_to_release_seconds_bucket{le=\"");
    QList<double> contagens;
    for (const QString& linha : l)
        if (linha.startsWith(prefixo)) contagens << linha.section(u' ', -1).toDouble();
    // One bucket per edge plus +Inf. It is an ASSERT because front() and back() below need a list
    // that is not empty.
    ASSERT_EQ(contagens.size(), int(ServiceMetrics::kBucketsMicros.size()) + 1);
    // Equal neighbours are right: a bucket that gains no sample repeats the count before it.
    for (int i = 1; i < contagens.size(); ++i) EXPECT_GE(contagens[i], contagens[i - 1]);
    EXPECT_EQ(contagens.front(), 1);  // 0.4 ms <= 0.5 ms
    // Both the 0.4 ms and the 3 ms samples are within 5 ms, hence 2.
    EXPECT_TRUE(
        l.contains(QStringLiteral("zelvar_read_to_release_seconds_bucket{le=\"0.005\"} 2")));
    EXPECT_EQ(contagens.back(), 3);  // +Inf: the 9 s sample too
    EXPECT_TRUE(l.contains(QStringLiteral("zelvar_read_to_release_seconds_count 3")));
    EXPECT_TRUE(l.contains(QStringLiteral("zelvar_read_to_release_seconds_sum 9.0034")));
}

TEST(HealthJson, DegradedWhenTheDatabaseIsAwayOrTheLoopStopsBeating) {
    struct Caso {
        bool banco;
        double idade;
        const char* status;
        bool decisoesFalhando = false;
    };
    // Each case after the first spoils one condition alone. Ages 1 and 11 lie on either side of
    // the limit of 10.
    for (const Caso c : {Caso{true, 1, "ok"}, Caso{false, 1, "degraded"},
                         Caso{true, 11, "degraded"}, Caso{true, 1, "degraded", true}}) {
        HealthSnapshot s = exemplo();
        s.databaseConnected = c.banco;
        s.secondsSinceHeartbeat = c.idade;
        s.decisionsFailing = c.decisoesFalhando;
        const QJsonObject o = QJsonDocument::fromJson(healthJson(s, 10)).object();
        EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QLatin1String(c.status));
        EXPECT_EQ(isHealthy(s, 10), QLatin1String(c.status) == QLatin1String("ok"));
        EXPECT_EQ(o.value(QStringLiteral("online")).toInt(), 2);
        // This follows the decisions flag alone: it stays "ok" when the database or the heartbeat
        // is what degrades the status.
        EXPECT_EQ(o.value(QStringLiteral("decisions")).toString(),
                  c.decisoesFalhando ? QLatin1String("failing") : QLatin1String("ok"));
        EXPECT_TRUE(metricsText(s).contains(c.decisoesFalhando ? "zelvar_decisions_failing 1\n"
                                                               : "zelvar_decisions_failing 0\n"));
    }
    // A stopped communication is the operator's choice, not a fault.
    HealthSnapshot parado = exemplo();
    parado.communicating = false;
    EXPECT_TRUE(isHealthy(parado, 10));
}

// A server of a pair says its role and generation; a server alone says neither.
TEST(HealthJson, TheRoleOfAServerOfAPair) {
    struct Case {
        const char* role;
        qint64 generation;
        const char* activeSample;
    };
    // The standby has generation 0 and must still show it, so it is the empty role, not a zero
    // generation, that leaves the fields out.
    for (const Case& c : {Case{"", 0, nullptr}, Case{"active", 7, "zelvar_server_active 1\n"},
                          Case{"standby", 0, "zelvar_server_active 0\n"}}) {
        SCOPED_TRACE(c.role);
        HealthSnapshot s = exemplo();
        s.role = QString::fromLatin1(c.role);
        s.leaseGeneration = c.generation;
        const QJsonObject o = QJsonDocument::fromJson(healthJson(s, 10)).object();
        const QByteArray m = metricsText(s);
        if (!c.activeSample) {
            EXPECT_FALSE(o.contains("role"));
            EXPECT_FALSE(m.contains("zelvar_server_active"));
            continue;
        }
        EXPECT_EQ(o.value("role").toString(), QLatin1String(c.role));
        EXPECT_EQ(o.value("leaseGeneration").toInteger(), c.generation);
        EXPECT_TRUE(m.contains(c.activeSample));
        EXPECT_TRUE(
            m.contains("zelvar_lease_generation " + QByteArray::number(c.generation) + "\n"));
    }
}

}  // namespace
}  // namespace zelvar::test
