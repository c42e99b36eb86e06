#pragma once

#include <QByteArray>
#include <initializer_list>

#include "common/clock.h"
#include "sim/terminal_model.h"

namespace zelvar::sim::test {

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// A 50-byte configuration block with the fields the terminal acts on.
inline QByteArray configBlock(quint8 mode, int cardDigits = 6, int releaseSeconds = 3,
                              quint8 reader1 = 1, quint8 reader2 = 2) {
    QByteArray b(50, '\0');
    b[0] = char(mode);
    b[4] = char(releaseSeconds);
    b[7] = char(reader1);
    b[8] = char(reader2);
    b[13] = 1;
    b[14] = char(cardDigits);
    return b;
}

// A model connected and told to work online, on a manual clock.
struct OnlineTerminal {
    explicit OnlineTerminal(TerminalSpec fleetEntry = {}) : model(std::move(fleetEntry)) {
        model.onConnected();
        model.onSendData(100, configBlock(1), 0);
    }
    ManualClock clk;
    ScopedClock scoped{clk};
    TerminalModel model;
};

}  // namespace zelvar::sim::test
