#pragma once

#include <QByteArray>

#include "model/vexa.h"
#include "protocol/constantes.h"

// Protocol actions and bytes that depend on a terminal's settings.

namespace zelvar {

// Input-forms byte sent with the change-over configuration (offline form): which inputs
// (readers, keypad, fingerprint) the terminal accepts and in which direction.
int ConfigurarEntradas(const TVexa& VexaAtual);
// The same byte for online mode; it never applies the collector-urn case.
int ConfigurarEntradaOnline(const TVexa& VexaAtual);

// Empties the terminal's online ticket queue.
void LimparListaBilhetesOnline(TVexa& VexaAtual);

// Acknowledges a stored ticket of terminal Numero; true when the link accepted it.
// Works with any link type offering SendResponse(numero, resposta).
template <class Link>
bool ResponderACk(int Numero, Link& Comunicacao) {
    return Comunicacao.SendResponse(Numero, CnsACK) != 0;
}

// Sends the bare command Led (a CMD value) to the terminal; the outcome is ignored, as a
// lamp that does not change must not disturb the step that asked for it.
template <class Link>
void LigaLed(const TVexa& VexaAtual, Link& Comunicacao, int Led) {
    try {
        Comunicacao.SendData(VexaAtual.Numero, static_cast<quint8>(Led), QByteArray(), quint8{0});
    } catch (...) {
    }
}

}  // namespace zelvar
