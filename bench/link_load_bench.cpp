// Throughput of the terminal link with simulated terminals on loopback: command round
// trips from the server to every terminal, and reads travelling up as tickets.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "link/vexa_link_server.h"
#include "sim/fleet_file.h"
#include "sim/simulator.h"

namespace {

using namespace zelvar;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "zelvar-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// A link server with `n` simulated terminals connected to it.
struct Site {
    explicit Site(int n) {
        app();
        server.InitComm(0);
        server.setSiteKey("chave-de-bancada");
        sim.setSiteKey("chave-de-bancada");
        for (const auto& fleetEntry : sim::genericFleet(n)) {
            server.setExpectedAddress(fleetEntry.numero, {});
            sim.addTerminal(fleetEntry);
        }
        sim.connectAll(QHostAddress::LocalHost, server.serverPort());
        while (server.connectedCount() < n || sim.onlineCount() < n)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::connect(&server, &TVexaInterface::OnAck, [this] { ++acks; });
        // Online configuration, so that reads go to the server.
        QByteArray config(50, '\0');
        config[0] = 1;   // online
        config[7] = 1;   // reader 1: entry
        config[14] = 4;  // card digits
        for (int t = 1; t <= n; ++t) server.SendData(t, 100, config, 0);
        waitUntil(acks, n);
        QObject::connect(&server, &TVexaInterface::OnData, [this] { ++replies; });
        QObject::connect(&server, &TVexaInterface::OnTicket, [this] { ++tickets; });
    }
    ~Site() {
        QObject::disconnect(&server, nullptr, nullptr, nullptr);
        server.FinishComm();
    }
    void waitUntil(const long& counter, long target) {
        while (counter < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    VexaLinkServer server;
    sim::Simulator sim;
    long acks = 0;
    long replies = 0;
    long tickets = 0;
};

// The server asks every terminal for its firmware and waits for all the answers.
void BM_CommandRoundTrip(benchmark::State& state) {
    const int n = int(state.range(0));
    Site site(n);
    for (auto _ : state) {
        const long target = site.replies + n;
        for (int t = 1; t <= n; ++t) site.server.ReceiveData(t, 250, 16);
        site.waitUntil(site.replies, target);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CommandRoundTrip)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every terminal reads a badge; the server receives every ticket.
void BM_ReadsReachTheServer(benchmark::State& state) {
    const int n = int(state.range(0));
    Site site(n);
    for (auto _ : state) {
        const long target = site.tickets + n;
        for (int t = 1; t <= n; ++t) site.sim.execute(QStringLiteral("read %1 1001").arg(t));
        site.waitUntil(site.tickets, target);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadsReachTheServer)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
