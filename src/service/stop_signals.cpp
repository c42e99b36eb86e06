/*
 * Turns signals into callbacks run from Qt's event loop. aoSinal only writes one letter to
 * gSinalFd[0]; the notifier sees gSinalFd[1] become readable, and its lambda reads the letter and
 * runs the matching callback, where code not allowed in a signal handler may run. The pair is
 * opened before sigaction, so the handler has a valid descriptor from its first signal.
 */
#include "service/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace zelvar {

namespace {

int gSinalFd[2] = {-1, -1};

void aoSinal(int sinal) {
    const char c = sinal == SIGUSR1 ? 'r' : sinal == SIGHUP ? 'h' : 's';
    [[maybe_unused]] const auto n = ::write(gSinalFd[0], &c, 1);
}

}  // namespace

bool installStopSignals(QCoreApplication& app, StopSignalHandlers handlers) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSinalFd) != 0) return false;
    auto* notifier = new QSocketNotifier(gSinalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app,
                     [notifier, h = std::move(handlers)] {
                         char c = 0;
                         [[maybe_unused]] const auto n = ::read(gSinalFd[1], &c, 1);
                         if (c == 'r' || c == 'h') {
                             if (const auto& tarefa = c == 'r' ? h.report : h.reload) tarefa();
                             return;
                         }
                         // With the notifier off no further letter is read, so a second SIGTERM
                         // cannot call `stop` again.
                         notifier->setEnabled(false);
                         if (h.stop) h.stop();
                     });
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0 &&
           ::sigaction(SIGUSR1, &sa, nullptr) == 0 && ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

}  // namespace zelvar
