/*
 * Connects a fleet of simulated terminals to one or more servers and then either takes commands or
 * measures load. main checks the server list, fills the Simulator from a fleet file, a generated
 * range or both, and sets the key and silence limit before connectAll. From then on the event loop
 * does the work: a timer drives Simulator::tick, ControlChannel passes commands to the same
 * Simulator, and in load mode a LoadRunner issues the reads and ends the program with its report.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "common/command_line.h"
#include "sim/control_channel.h"
#include "sim/fleet_file.h"
#include "sim/load_runner.h"
#include "sim/simulator.h"

using namespace zelvar::sim;

namespace {

// Interval at which load mode looks whether the terminals are online. The simulator's own tick
// comes from --tick and does not use this constant.
constexpr int kTickMs = 50;
constexpr qint64 kLoadStartLimitMs = 60'000;
constexpr quint16 kDefaultServerPort = 3570;
// More than two keep-alives of an idle terminal (one each 5 s).
constexpr qint64 kDefaultSilenceMs = 12'000;

// A command line that cannot be used.
int fail(const QString& text) {
    return zelvar::wrongUse(text);
}

// Something the command line names that does not work (a file, a port).
int failed(const QString& text) {
    // Kept apart from fail so that scripts can tell a command line to correct from a file or port
    // that did not work: the two return different exit codes.
    std::fprintf(stderr, "zelvar-sim: %s\n", qPrintable(text));
    return zelvar::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvar-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Zelvar simulated Vexa terminals: connects a fleet of terminals to a Zelvar server and "
        "lets you drive them.\n\n" +
        Simulator::helpText());
    const QCommandLineOption serverOpt(
        "server",
        "Server to connect to (default 127.0.0.1:3570); several, comma-separated, are tried in "
        "turn (a pair of servers, active and standby).",
        "host:port[,host:port...]", "127.0.0.1:3570");
    const QCommandLineOption silenceOpt(
        "server-silence",
        "Milliseconds without a frame from the server after which a terminal drops it and "
        "tries the next (default 12000 with several servers; 0: never).",
        "MS");
    const QCommandLineOption fleetOpt("fleet", "Fleet file (number;model;relay mode;firmware).",
                                      "FILE");
    const QCommandLineOption countOpt("count", "N generic turnstiles (Vexa Acesso).", "N");
    const QCommandLineOption firstOpt("first", "Number of the first generic terminal (1).", "N",
                                      "1");
    const QCommandLineOption passOpt(
        "pass-delay",
        "Milliseconds from a release to the passage of generic terminals (1000; "
        "-1: only on the pass command).",
        "MS", "1000");
    const QCommandLineOption controlOpt("control-port",
                                        "Control commands on this loopback TCP port.", "N");
    const QCommandLineOption noStdinOpt("no-stdin", "Do not read control commands from stdin.");
    const QCommandLineOption keyOpt("site-key-file", "File holding the site key.", "FILE");
    const QCommandLineOption loadOpt(
        "load",
        "Load mode: reads at --rate for --duration seconds, then prints the latency "
        "percentiles from each read's ticket to its release (refused and unanswered reads "
        "counted apart) and exits.");
    const QCommandLineOption rateOpt("rate", "Reads per second in load mode (10).", "R", "10");
    const QCommandLineOption durationOpt("duration", "Seconds of load (30).", "S", "30");
    const QCommandLineOption cardsOpt("cards", "Comma-separated cards read in load mode (1001).",
                                      "LIST", "1001");
    const QCommandLineOption tickOpt(
        "tick", "Milliseconds between two looks at the terminals' own delays (50).", "MS", "50");
    parser.addOptions({serverOpt, fleetOpt, countOpt, firstOpt, passOpt, controlOpt, noStdinOpt,
                       keyOpt, loadOpt, rateOpt, durationOpt, cardsOpt, tickOpt, silenceOpt});
    zelvar::parseCommandLine(parser, app.arguments());

    const QString server = parser.value(serverOpt);
    bool ok = false;
    QList<ServerAddress> servers;
    for (const QString& one : server.split(u',', Qt::SkipEmptyParts)) {
        const int colon = one.lastIndexOf(u':');
        const QString host = colon > 0 ? one.left(colon) : one;
        const uint port = colon > 0 ? one.mid(colon + 1).toUInt(&ok) : kDefaultServerPort;
        // `ok` is written only when a port was given, so it is consulted only in that case. The
        // range test also makes the later cast to quint16 lossless.
        if (colon > 0 && (!ok || port == 0 || port > 65535))
            return fail("bad --server " + one + " (host:port)");
        // QHostAddress parses numeric addresses and does no name lookup, so "localhost" is
        // translated by hand and any other host name ends as a bad address.
        const QHostAddress address(host == "localhost" ? QStringLiteral("127.0.0.1") : host);
        if (address.isNull()) return fail("bad server address " + host + " (an IP address)");
        servers.append({address, quint16(port)});
    }
    // Empty parts are skipped above, so a value such as "," passes the loop without an error and
    // is caught here.
    if (servers.isEmpty()) return fail("bad --server " + server + " (host:port)");
    // Dropping a silent server is useful by default only when there is another to try; with a
    // single one the limit is 0, which turns it off. An explicit --server-silence, 0 included,
    // overrides either default.
    qint64 silenceMs = servers.size() > 1 ? kDefaultSilenceMs : 0;
    if (parser.isSet(silenceOpt)) {
        silenceMs = parser.value(silenceOpt).toLongLong(&ok);
        if (!ok || silenceMs < 0) return fail("bad --server-silence " + parser.value(silenceOpt));
    }

    Simulator sim;
    if (parser.isSet(keyOpt)) {
        QFile f(parser.value(keyOpt));
        if (!f.open(QIODevice::ReadOnly))
            return failed("cannot read the site key file " + f.fileName() + ": " + f.errorString());
        // Trimming removes the newline an editor leaves at the end of the file, which would
        // otherwise become part of the key. A file with only white space counts as empty.
        const QByteArray key = f.readAll().trimmed();
        if (key.isEmpty()) return failed("the site key file is empty");
        sim.setSiteKey(key);
    }
    if (parser.isSet(fleetOpt)) {
        const FleetParse fleet = readFleetFile(parser.value(fleetOpt));
        // Errors in the fleet file are printed but do not stop the run: the terminals that were
        // read are still added.
        for (const QString& e : fleet.errors)
            std::fprintf(stderr, "zelvar-sim: %s\n", qPrintable(e));
        for (const TerminalSpec& s : fleet.terminals)
            if (!sim.addTerminal(s))
                std::fprintf(stderr, "zelvar-sim: terminal %d twice\n", s.numero);
    }
    if (parser.isSet(countOpt)) {
        const int count = parser.value(countOpt).toInt(&ok);
        const int first = parser.value(firstOpt).toInt();
        const int pass = parser.value(passOpt).toInt();
        if (!ok || count < 1 || count > 100000) return fail("bad --count");
        // The generated terminals join those of the fleet file. A number already in use is
        // reported and skipped, and the rest are still added.
        for (const TerminalSpec& s : genericFleet(count, first, pass))
            if (!sim.addTerminal(s))
                std::fprintf(stderr, "zelvar-sim: terminal %d twice\n", s.numero);
    }
    // The test is on the resulting fleet, not on the options, so a fleet file that yields no
    // usable terminal also ends here.
    if (sim.size() == 0) return fail("no terminals: give --fleet FILE or --count N");

    // Built even without --control-port, because commands from the standard input go through the
    // same channel.
    ControlChannel control(sim);
    if (parser.isSet(controlOpt)) {
        const uint cport = parser.value(controlOpt).toUInt(&ok);
        if (!ok || cport > 65535) return fail("bad --control-port " + parser.value(controlOpt));
        if (!control.listen(quint16(cport)))
            return failed("cannot open the control port: " + control.errorString());
        std::fprintf(stderr, "zelvar-sim: control on 127.0.0.1:%u\n", control.port());
    }

    const int tickMs = parser.value(tickOpt).toInt(&ok);
    if (!ok || tickMs < 1 || tickMs > 1000) return fail("bad --tick (1..1000 ms)");
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &sim, &Simulator::tick);
    // Started before the connections are opened, but no tick runs until the event loop does, so
    // the silence limit below is set in time.
    ticker.start(tickMs);
    sim.setServerSilenceMs(silenceMs);
    sim.connectAll(servers);
    std::fprintf(stderr, "zelvar-sim: %d terminals connecting to %s\n", sim.size(),
                 qPrintable(server));

    LoadRunner* load = nullptr;
    if (parser.isSet(loadOpt)) {
        // The rate may be a fraction: 0.5 asks for one read every two seconds.
        const double rate = parser.value(rateOpt).toDouble(&ok);
        if (!ok || rate <= 0) return fail("bad --rate");
        const int duration = parser.value(durationOpt).toInt(&ok);
        if (!ok || duration <= 0) return fail("bad --duration");
        load =
            new LoadRunner(sim, rate, parser.value(cardsOpt).split(u',', Qt::SkipEmptyParts), &app);
        // The report is the only text this file writes to the standard output; progress goes to
        // the standard error. The flush comes before quit so that a piped report is complete by
        // then.
        QObject::connect(load, &LoadRunner::finished, &app, [load] {
            std::printf("%s\n", qPrintable(load->report().text()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        // The load starts once every terminal works online (configured by the server), or
        // after a minute with those that do; reads into a site still starting up would
        // measure the start-up.
        auto* waiting = new QTimer(&app);
        // The start time has to be set before the lambda below copies this timer. The copy keeps
        // that start, and it is a copy because this block has ended by the time the lambda runs.
        QElapsedTimer waited;
        waited.start();
        QObject::connect(waiting, &QTimer::timeout, &app, [&sim, load, waiting, waited, duration] {
            int online = 0;
            for (SimTerminal* t : sim.terminals()) online += t->model().online() ? 1 : 0;
            // Waits only while a terminal is missing and the minute is not over. With 98 of 100
            // online at 20 s it returns and looks again; at 60 s the load starts with those 98.
            if (online < sim.size() && waited.elapsed() < kLoadStartLimitMs) return;
            // Stopped first, since a further timeout would start the load a second time.
            waiting->stop();
            std::fprintf(stderr, "zelvar-sim: load starts with %d of %d terminals online\n", online,
                         sim.size());
            load->start(duration);
        });
        waiting->start(kTickMs);
    } else if (!parser.isSet(noStdinOpt)) {
        // Reached only outside load mode: a load run leaves the standard input alone even without
        // --no-stdin, though its control port, if given, still works.
        control.readStdin();
        // Piped commands end the run when they end, unless the control port stays open.
        if (!parser.isSet(controlOpt))
            QObject::connect(&control, &ControlChannel::stdinClosed, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
