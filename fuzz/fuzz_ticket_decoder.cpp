// The ticket decoder: the bytes of every online and stored ticket a terminal sends.

#include <cstddef>
#include <cstdint>

#include "model/ticket_decoder.h"

using namespace zelvar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const BilheteDecodificado d = DecodificarBilhete(bytes);
    if (d) {
        (void)BilheteInvalido(*d.bilhete);
        (void)BilheteDeEvento(*d.bilhete);
    }
    return 0;
}
