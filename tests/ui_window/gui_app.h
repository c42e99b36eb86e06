#pragma once

#include <QApplication>

namespace zelvar::test {

// One QApplication for the test program, on the offscreen platform unless one is chosen.
inline void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "zelvar-window-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

}  // namespace zelvar::test
