// zelvar-orvalo: a stand-in for the Orvalo external authorisation service, for tests and
// demos. Answers "1" or "0" to each request; told over its control port (or standard
// input) to refuse, answer late, say nothing, or be away.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

#include "common/command_line.h"
#include "sim/orvalo_stand_in.h"

using zelvar::sim::OrvaloStandIn;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvar-orvalo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in Orvalo service: answers \"1\" (grant) or \"0\" (refuse)."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port for requests (default 3572)."),
                                  QStringLiteral("N"), QStringLiteral("3572"));
    const QCommandLineOption control(QStringLiteral("control-port"),
                                     QStringLiteral("Control commands on this loopback port."),
                                     QStringLiteral("N"));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("grant (default), refuse or silent."),
                                    QStringLiteral("A"), QStringLiteral("grant"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Answer this many milliseconds late."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption noStdin(QStringLiteral("no-stdin"),
                                     QStringLiteral("Do not read commands from standard input."));
    parser.addOptions({port, control, answer, delay, noStdin});
    zelvar::parseCommandLine(parser, app.arguments());

    OrvaloStandIn service;
    // The starting options go through the same execute as the control commands, so both accept the
    // same values. "--answer refuse --delay 500" runs "answer refuse" and then "delay 500"; when
    // neither is given, the defaults "grant" and "0" are run the same way.
    for (const QString& line : {QStringLiteral("answer ") + parser.value(answer),
                                QStringLiteral("delay ") + parser.value(delay)}) {
        const QString r = service.execute(line);
        if (r != QLatin1String("ok")) {
            return zelvar::wrongUse(r);
        }
    }
    if (!service.listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "zelvar-orvalo: cannot listen on port %s\n",
                     qPrintable(parser.value(port)));
        return zelvar::kExitFailed;
    }
    // Requests are logged on the standard error, which leaves the standard output to the replies
    // to commands typed on the standard input.
    QObject::connect(&service, &OrvaloStandIn::requestReceived, [](const QString& r) {
        std::fprintf(stderr, "orvalo: request %s\n", qPrintable(r));
    });
    std::fprintf(stderr, "zelvar-orvalo: listening on port %u\n", unsigned(service.port()));

    // Declared outside the block because it must live as long as the event loop. It comes after
    // the service, so it and its sockets are destroyed first, while the service their handlers
    // refer to still exists.
    QTcpServer controlServer;
    if (parser.isSet(control)) {
        if (!controlServer.listen(QHostAddress::LocalHost,
                                  quint16(parser.value(control).toUInt()))) {
            std::fprintf(stderr, "zelvar-orvalo: cannot listen on control port %s\n",
                         qPrintable(parser.value(control)));
            return zelvar::kExitFailed;
        }
        QObject::connect(&controlServer, &QTcpServer::newConnection, [&] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket* s = controlServer.nextPendingConnection()) {
                // The socket is a child of the server and would otherwise stay until the server is
                // destroyed, piling up over many short connections.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, &service] {
                    // Only whole lines are executed. If "del" arrives first and "ay 200\n" later,
                    // the first part waits in the socket's buffer and "delay 200" runs once.
                    // Several lines in one packet are answered in order, one reply line each.
                    while (s->canReadLine())
                        s->write(
                            service.execute(QString::fromUtf8(s->readLine()).trimmed()).toUtf8() +
                            '\n');
                    // After the loop only an unfinished line can be left. Past 4096 bytes the
                    // connection is dropped, so a client that never sends a newline cannot make
                    // the buffer grow without end.
                    if (s->bytesAvailable() > 4096) s->abort();
                });
            }
        });
    }
    QFile in;
    if (!parser.isSet(noStdin) && in.open(stdin, QIODevice::ReadOnly)) {
        auto* notifier = new QSocketNotifier(in.handle(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            const QByteArray line = in.readLine();
            // A blank line still comes back with its newline, so an empty result means end of
            // input or a failed read, not an empty command.
            if (line.isEmpty()) {
                notifier->setEnabled(false);
                if (!parser.isSet(control)) app.quit();
                return;
            }
            std::printf("%s\n", qPrintable(service.execute(QString::fromUtf8(line).trimmed())));
            std::fflush(stdout);
        });
    }
    return app.exec();
}
