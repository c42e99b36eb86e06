#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace zelvar::test {

// The application object the sockets and timers of a test need; made once per program.
inline void ensureApp() {
    static int argc = 1;
    static char name[] = "zelvar-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until the condition holds. Only for loopback delivery: the bound
// keeps a broken test from hanging and is never how a protocol time-out is reached.
inline bool waitFor(const std::function<bool()>& done, int boundMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets already delivered traffic settle, so a test can check that nothing happened.
inline void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

}  // namespace zelvar::test
