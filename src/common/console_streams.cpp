/*
 * Holds the process's two console streams, each created on first use.
 */
#include "common/console_streams.h"

#include <cstdio>

namespace zelvar {

QTextStream& consoleOut() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& consoleErr() {
    static QTextStream s(stderr);
    return s;
}

}  // namespace zelvar
