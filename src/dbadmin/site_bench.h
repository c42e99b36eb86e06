#pragma once

#include <QString>

#include <functional>

#include "dbadmin/admin_result.h"
#include "dbadmin/bench_site.h"

namespace zelvar {

struct BenchOptions {
    QString path;  // the database copied for the benchmark; never changed
    // "host/port" of a Firebird server on this machine that opens the copy (it must be
    // able to read the temporary folder); empty: the embedded engine.
    QString server;
    BenchSiteSize size;
    int calls = 2000;          // timed calls of the decision and of the empty procedure
    int singleInserts = 1000;  // history rows committed one by one
    int groupInserts = 10000;  // history rows committed in groups
    int groupSize = 64;
};

struct Percentiles {
    double p50Ms = 0;
    double p99Ms = 0;
    // The same for the calling thread's CPU time: the embedded engine works in the caller's
    // thread, so this is the call's own cost, without the waits a busy machine adds.
    double cpuP50Ms = 0;
    double cpuP99Ms = 0;
};

struct BenchReport {
    BenchSite site;
    BenchSiteSize size;
    int calls = 0;
    double fillSeconds = 0;
    Percentiles emptyCall;
    Percentiles decisionStale;  // statistics as the fill left them
    Percentiles decisionFresh;  // after the statistics were refreshed
    int released = 0;           // decisions answering 0, of the fresh round
    bool forcedWrites = false;
    double singleInsertsPerSecond = 0;
    double groupInsertsPerSecond = 0;
    int groupSize = 0;
    qint64 offlineRows = 0;
    double offlineMs = 0;
};

// Copies the database at options.path into a temporary folder, fills the copy with a
// site of the given size (bench_site.h) and times, on the same embedded engine: one
// empty procedure call, the access decision for people drawn at random (before and
// after refreshing the index statistics), history rows through SP_INSERE_HISTORICO
// (one commit per row and in groups, as the server writes them) and a terminal's full
// offline list. The copy is removed at the end. `progress` hears what is being done.
AdminResult runBench(const BenchOptions& options, BenchReport& report,
                     const std::function<void(const QString&)>& progress);

// The report as lines for people.
QString formatBenchReport(const BenchReport& report);

}  // namespace zelvar
