/*
 * Converts card numbers and byte arrays between text and the encodings the terminals use, and
 * offers the seconds clock and a heap trim. The digit helpers at the top throw ConversionError, so
 * routines built on them reject bad text instead of guessing. MontarUsuarioEnviar and
 * DesmontarUsuarioEnviar are a pair resting on the BCD routines and must change together.
 */
#include "protocol/utils.h"

#include "common/clock.h"
#include "common/win1252.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvar {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    throw ConversionError("Illegal character in hex string");
}

// Compares with the ASCII range, so digits of other scripts are refused; the caller supplies the
// error text.
int decimalDigit(QChar c, const char* what) {
    const char16_t u = c.unicode();
    if (u < u'0' || u > u'9') throw ConversionError(what);
    return u - u'0';
}

}  // namespace

double Retornar_SegundosSys() {
    return static_cast<double>(clock().tickMs()) / 1000.0;
}

QString Formata(const QString& valor, int QtdDigitos) {
    return valor.size() >= QtdDigitos ? valor : valor.rightJustified(QtdDigitos, u'0');
}

QString RemZeroEsquerda(const QString& valor) {
    qsizetype i = 0;
    while (i < valor.size() && valor.at(i) == u'0') ++i;
    return valor.mid(i);
}

// Four rounds, one nibble each, so higher digits are dropped: 12345 gives 0x2345.
int IntegerToBCD(int Value) {
    int result = 0;
    for (int shift = 0; shift < 16; shift += 4) {
        result |= (Value % 10) << shift;
        Value /= 10;
    }
    return result;
}

// Nibbles are not checked: 0x1A would give 20, so callers validate first when the byte comes from
// a terminal.
int BCDToInteger(int Value) {
    return (Value & 0xF) + ((Value >> 4) & 0xF) * 10 + ((Value >> 8) & 0xF) * 100 +
           ((Value >> 12) & 0xF) * 1000;
}

int HexToInt(const QString& HexStr) {
    quint32 value = 0;  // unsigned, so the lost high bits are a defined wrap
    for (QChar c : HexStr) value = value * 16u + static_cast<quint32>(hexDigit(c));
    // Eight digits can set the sign bit: FFFFFFFF gives -1.
    return static_cast<int>(value);
}

QString IntegerToHex(std::span<const quint8> p) {
    QString out;
    out.reserve(static_cast<qsizetype>(p.size()) * 2);
    for (quint8 b : p) {
        out.append(QLatin1Char(Hexas[b >> 4]));
        out.append(QLatin1Char(Hexas[b & 0xF]));
    }
    return out;
}

QString IntegerToHex(const QByteArray& p) {
    return IntegerToHex(
        std::span(reinterpret_cast<const quint8*>(p.constData()), static_cast<size_t>(p.size())));
}

QString IntegerToHex(std::span<const quint8> p, int indexArray, int LengthArray) {
    const qint64 size = static_cast<qint64>(p.size());
    if (LengthArray <= 0 || indexArray < 0 || indexArray >= size) return {};
    // The count is limited by what remains after the index, in 64 bits, so index plus length is
    // never added and cannot overflow. From 10 bytes, index 8 and length 5 give the last 2 bytes.
    const qint64 count = std::min<qint64>(LengthArray, size - indexArray);
    return IntegerToHex(p.subspan(static_cast<size_t>(indexArray), static_cast<size_t>(count)));
}

QString IntegerToHex(const QByteArray& p, int indexArray, int LengthArray) {
    return IntegerToHex(
        std::span(reinterpret_cast<const quint8*>(p.constData()), static_cast<size_t>(p.size())),
        indexArray, LengthArray);
}

// With length 4, 0A1F3 gives 0A 1F 00 00. Only the pairs that are used get parsed, so a bad
// character beyond them does not throw, and a negative length gives an empty array.
DinamicByte StrToArrayByte(const QString& valor, int LengthValor) {
    DinamicByte out(std::max(LengthValor, 0), '\0');
    const qsizetype pairs = std::min<qsizetype>(valor.size() / 2, out.size());
    for (qsizetype k = 0; k < pairs; ++k) out[k] = static_cast<char>(HexToInt(valor.mid(k * 2, 2)));
    return out;
}

QString AsciiToString(const QByteArray& valor) {
    return fromWin1252(valor);
}

// Runs from the last character with a doubling weight: 101 is 1 + 0 + 4 = 5. Digits above 1 are
// accepted, so 12 gives 2 + 2 = 4.
QString BinarioToDecimal(const QString& valorBinario) {
    quint64 total = 0;  // unsigned: an absurdly long input wraps instead of overflowing
    quint64 weight = 1;
    for (qsizetype i = valorBinario.size() - 1; i >= 0; --i) {
        total +=
            static_cast<quint64>(decimalDigit(valorBinario.at(i), "Invalid binary digit")) * weight;
        weight *= 2;
    }
    return QString::number(total);
}

USUARIO_ENVIAR MontarUsuarioEnviar(const QString& Cartao) {
    const QString digits = Formata(Cartao, 16).right(16);
    USUARIO_ENVIAR out{};
    for (int k = 0; k < 8; ++k) {
        const int pair = decimalDigit(digits.at(2 * k), "Invalid card number") * 10 +
                         decimalDigit(digits.at(2 * k + 1), "Invalid card number");
        // The largest pair, 99, gives 0x99 + 1 = 0x9A, so the addition always fits in the byte.
        out[k] = static_cast<quint8>(IntegerToBCD(pair) + 1);
    }
    return out;
}

QString DesmontarUsuarioEnviar(const USUARIO_ENVIAR& usuario) {
    QString out;
    out.reserve(16);
    for (quint8 b : usuario) {
        const int bcd = b - 1;
        // Undoing the plus 1 turns a 0 byte into -1, which must be caught before the nibbles are
        // tested. 0x35 becomes 0x34 and passes; 0x10 becomes 0x0F and is refused.
        if (bcd < 0 || (bcd & 0xF) > 9 || (bcd >> 4) > 9)
            throw ConversionError("Invalid user number");
        // Padding to two digits keeps every pair in its place: 0x01 must give 00, not a single 0.
        out.append(QString::number(BCDToInteger(bcd)).rightJustified(2, u'0'));
    }
    return out;
}

void LimparAppMemoria() {
#if defined(__GLIBC__)
    // malloc_trim exists only in glibc; on other platforms the function does nothing.
    malloc_trim(0);
#endif
}

}  // namespace zelvar
