#include "model/ticket_decoder.h"

#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

constexpr int kPrimeiroDigito = 4;
constexpr int kDigitosCartao = 14;
constexpr quint8 kSemDigito = 255;

// The cast matters where char is signed: 255 would otherwise read as -1 and not match kSemDigito.
// The index must be in range, which callers ensure by checking the size.
quint8 byteAt(const QByteArray& dados, int i) {
    return static_cast<quint8>(dados.at(i));
}

BilheteDecodificado falha(const QString& erro) {
    return {std::nullopt, erro};
}

BilheteDecodificado decodificarOnline(const QByteArray& dados) {
    // 18 bytes cover everything up to the last card digit, enough to read the complement. Only
    // then is it known whether the date is needed: 20 bytes pass for a biometric ticket and fail
    // for any other.
    if (dados.size() < kTamanhoBilheteOnlineBio)
        return falha(QStringLiteral("bilhete on-line com %1 bytes, esperados %2")
                         .arg(dados.size())
                         .arg(kTamanhoBilheteOnline));
    TBilhete b;
    b.Modo = byteAt(dados, 0);
    b.Origem = byteAt(dados, 2);
    b.Complemento = byteAt(dados, 3);
    const bool bio = b.Complemento == Complemento_Bio;
    if (!bio && dados.size() < kTamanhoBilheteOnline)
        return falha(QStringLiteral("bilhete on-line com %1 bytes, esperados %2")
                         .arg(dados.size())
                         .arg(kTamanhoBilheteOnline));
    for (int i = kPrimeiroDigito; i < kPrimeiroDigito + kDigitosCartao; ++i) {
        const quint8 d = byteAt(dados, i);
        // Gaps are skipped wherever they stand, so 1, 255, 2 gives "12".
        if (d == kSemDigito) continue;
        if (d > 9)
            return falha(QStringLiteral("bilhete on-line com dígito inválido %1 na posição %2")
                             .arg(d)
                             .arg(i));
        b.Cartao.append(QChar(u'0' + d));
    }
    if (!bio) {
        b.Cartao = RemZeroEsquerda(b.Cartao);
        b.Dia = byteAt(dados, 18);
        b.Mes = byteAt(dados, 19);
        b.Ano = byteAt(dados, 20);
        b.Hora = byteAt(dados, 21);
        b.Minuto = byteAt(dados, 22);
        b.Segundo = byteAt(dados, 23);
    }
    return {b, {}};
}

BilheteDecodificado decodificarArmazenado(const QByteArray& dados) {
    if (dados.size() < kTamanhoBilheteOff)
        return falha(QStringLiteral("bilhete off-line com %1 bytes, esperados %2")
                         .arg(dados.size())
                         .arg(kTamanhoBilheteOff));
    TBilhete b;
    // This layout has no seconds, origin or complement, so those fields keep their 0.
    b.Modo = 0;
    b.Tipo = byteAt(dados, 2);
    b.Dia = byteAt(dados, 3);
    b.Mes = byteAt(dados, 4);
    b.Ano = byteAt(dados, 5);
    b.Hora = byteAt(dados, 6);
    b.Minuto = byteAt(dados, 7);
    // Bytes 8 to 15 become the card, ending exactly at the 16 bytes checked above.
    b.Cartao = IntegerToHex(dados, 8, 8);
    return {b, {}};
}

}  // namespace

BilheteDecodificado DecodificarBilhete(const QByteArray& dados) {
    // Must come first, because byte 0 does not exist in an empty array.
    if (dados.isEmpty()) return falha(QStringLiteral("bilhete vazio"));
    return byteAt(dados, 0) == 0 ? decodificarArmazenado(dados) : decodificarOnline(dados);
}

bool LeituraIlegivel(const QByteArray& dados) {
    constexpr int kComplemento = 3;
    if (dados.size() <= kComplemento || byteAt(dados, 0) == 0 || DecodificarBilhete(dados))
        return false;
    switch (byteAt(dados, 2)) {
        case Origem_VIA_TECLADO:
        case Origem_VIA_LEITOR1:
        case Origem_VIA_LEITOR2:
        case Origem_SENSOR_BIOMETRICO:
            break;
        default:
            return false;
    }
    const quint8 complemento = byteAt(dados, kComplemento);
    return complemento != 6 && complemento != Complemento_TECLA_FUNCAO &&
           complemento != Complemento_ANULA_VIA_TECLADO;
}

// An event without a card also counts as invalid here, so both predicates can be true for one
// ticket and the order in which a caller asks matters.
bool BilheteInvalido(const TBilhete& Value) {
    return Value.Origem == Origem_FIM_DE_TEMPO_DE_ACIONAMENTO ||
           Value.Origem == Origem_REQUISICAO_BIOMETRICA || Value.Complemento == 6 ||
           Value.Complemento == Complemento_TECLA_FUNCAO ||
           Value.Complemento == Complemento_ANULA_VIA_TECLADO || Value.Cartao.isEmpty();
}

bool BilheteDeEvento(const TBilhete& Value) {
    switch (Value.Origem) {
        case Origem_SENSOR_DA_CATRACA:
        case Origem_GIRO_DA_CATRACA_KORVEL:
        case Origem_URNA:
        case Origem_EVENTO_SENSOR1:
        case Origem_EVENTO_SENSOR2:
        case Origem_EVENTO_SENSOR3:
            return true;
        default:
            return false;
    }
}

}  // namespace zelvar
