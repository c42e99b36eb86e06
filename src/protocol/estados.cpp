#include "protocol/estados.h"

#include <cstdio>

namespace zelvar {

const char* nomeEstado(int estado) {
    if (estado >= 0 && estado < ESTADO_COUNT) return kNomesEstados[size_t(estado)];
    // Not a state of ours: name the number, from a small ring so two calls in one line
    // do not share a buffer.
    static thread_local char buffers[4][16];
    static thread_local int next = 0;
    char* b = buffers[next++ % 4];
    std::snprintf(b, sizeof buffers[0], "ESTADO_%d", estado);
    return b;
}

}  // namespace zelvar
