// The text pieces of a command line as the command port receives it: the line up to its
// carriage return, decoded from WIN1252, cut into fields at ";".

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/text_helpers.h"
#include "common/win1252.h"

using namespace zelvar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf('\r');
    const QString line = fromWin1252(end < 0 ? bytes : bytes.left(end));
    const TSplit fields = Split(line, u';');
    // Joined again, the fields give the line back (without one trailing ";").
    QString joined = fields.join(u';');
    QString expected = line;
    if (expected.endsWith(u';')) expected.chop(1);
    if (joined != expected) std::abort();
    // Every character survives the way back to the wire.
    if (fromWin1252(toWin1252(line)) != line) std::abort();
    for (const QString& f : fields) (void)Centraliza16(f);
    return 0;
}
