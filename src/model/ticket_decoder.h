#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "model/bilhete.h"

namespace zelvar {

// Sizes of the two ticket layouts a terminal sends.
inline constexpr int kTamanhoBilheteOnline = 24;
inline constexpr int kTamanhoBilheteOnlineBio = 18;  // the date is not read
inline constexpr int kTamanhoBilheteOff = 16;

// A decoded ticket, or the reason the bytes are not one.
struct BilheteDecodificado {
    std::optional<TBilhete> bilhete;
    QString erro;

    explicit operator bool() const { return bilhete.has_value(); }
};

// Turns the bytes of a ticket event into a TBilhete. Byte 0 selects the layout:
// - online (not 0): mode, -, origin, complement, 14 card digits (one value 0..9 per byte,
//   255 = none), day, month, year, hour, minute, second. The card keeps its leading zeros
//   and the date is not read when the complement is Complemento_Bio; otherwise leading
//   zeros go.
// - stored (0): 0, -, kind, day, month, year, hour, minute, then 8 card bytes written as
//   16 upper-case hexadecimal digits.
// A short array or a card byte that is neither a digit nor 255 gives an error, never a
// read past the end.
BilheteDecodificado DecodificarBilhete(const QByteArray& dados);

// Whether ticket bytes that do not decode still say they are an online read: the keypad,
// a reader or the fingerprint sensor (not a function or cancel key), so a person waits
// for an answer. A stored ticket, an event of the terminal, or bytes too short to say
// where they come from are not.
bool LeituraIlegivel(const QByteArray& dados);

// Whether a ticket is to be ignored by the online logic: timer ends and biometric
// requests, the function and cancel keys, complement 6, and tickets without a card.
bool BilheteInvalido(const TBilhete& Value);

// True for a ticket that reports an event of the terminal (turnstile sensor, rotation,
// card into the urn, a presence sensor) rather than a read: outside the step that waits
// for it, it asks for nobody's access.
bool BilheteDeEvento(const TBilhete& Value);

}  // namespace zelvar
