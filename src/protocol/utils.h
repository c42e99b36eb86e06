#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <span>
#include <stdexcept>

// Small conversions of the terminal protocol: the seconds clock of every command
// time-out, the BCD, hexadecimal and binary encodings of card numbers, and housekeeping.
// Routines that read text from outside throw ConversionError on a character outside their
// alphabet; the step that called them decides what to do.

namespace zelvar {

class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One user (card) number as the terminal stores it: 16 decimal digits, two per byte, each
// byte the packed BCD of its pair plus 1, so no byte is ever 0.
using USUARIO_ENVIAR = std::array<quint8, 8>;
// Growable byte array.
using DinamicByte = QByteArray;

// Upper-case hexadecimal digits.
inline constexpr char Hexas[] = "0123456789ABCDEF";

// Seconds (with fraction) of the process's monotonic clock. It never goes back and never
// wraps, so a time-out measured across a long uptime stays right.
double Retornar_SegundosSys();

// `valor` with "0" in front up to `QtdDigitos` characters; a longer text is never cut.
QString Formata(const QString& valor, int QtdDigitos);
// `valor` without leading "0"; only zeros, or empty, give an empty text.
QString RemZeroEsquerda(const QString& valor);

// Packed BCD of the four low decimal digits (1234 gives 0x1234).
int IntegerToBCD(int Value);
// The inverse, nibble by nibble (0x12 gives 12).
int BCDToInteger(int Value);

// Hexadecimal text to a number, most significant digit first, 32-bit (excess high bits
// are lost). Empty gives 0. Throws ConversionError("Illegal character in hex string").
int HexToInt(const QString& HexStr);

// Two upper-case hexadecimal characters per byte, in order.
QString IntegerToHex(std::span<const quint8> p);
QString IntegerToHex(const QByteArray& p);
// The same for LengthArray bytes from indexArray; a range beyond the array is cut to it.
QString IntegerToHex(std::span<const quint8> p, int indexArray, int LengthArray);
QString IntegerToHex(const QByteArray& p, int indexArray, int LengthArray);

// LengthValor zero bytes, then byte k := HexToInt of the k-th character pair of `valor`.
// A lone trailing character and pairs beyond LengthValor are ignored.
DinamicByte StrToArrayByte(const QString& valor, int LengthValor);

// One character per byte, the byte read as WIN1252.
QString AsciiToString(const QByteArray& valor);

// A text of decimal digits read as a base-2 number, the last character least significant
// (each character counts as its digit value); "10000111" gives "135", empty gives "0".
// Throws ConversionError on a non-digit.
QString BinarioToDecimal(const QString& valorBinario);

// Card number to the terminal's user number: left-filled with "0" to 16 digits, each pair
// from the left encoded as its BCD plus 1 ("1234" gives 01 01 01 01 01 01 13 35). A card
// longer than 16 digits keeps its last 16, as badges are cut everywhere else.
// Throws ConversionError on a non-digit.
USUARIO_ENVIAR MontarUsuarioEnviar(const QString& Cartao);
// The inverse: the 16 decimal digits of a user number read back from a terminal.
// Throws ConversionError on a byte that is not a BCD pair plus 1.
QString DesmontarUsuarioEnviar(const USUARIO_ENVIAR& usuario);

// Gives unused heap memory back to the system; failures are ignored.
void LimparAppMemoria();

}  // namespace zelvar
