#include "common/local_time_zone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace zelvar {

void readTimeZoneOnce() {
    if (qEnvironmentVariableIsSet("TZ")) return;
    // ":path" is the C library's form for a zone file; the file is the one it would read.
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

}  // namespace zelvar
