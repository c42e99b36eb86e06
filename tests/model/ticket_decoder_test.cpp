/*
 * Checks how raw terminal bytes become a ticket, and which tickets and reads are then ignored or
 * reported. Hand-built byte arrays go through DecodificarBilhete, whose first byte picks the
 * layout: 1 for an online ticket, 0 for a stored one. The result is either a ticket, compared with
 * one filled in by hand, or an error text. BilheteInvalido is then tried on tickets built
 * directly, without decoding, and LeituraIlegivel on raw bytes. The tests are table-driven and
 * share no state, so a case can be added as one more row.
 */
#include "model/ticket_decoder.h"

#include <gtest/gtest.h>

#include "protocol/constantes.h"

namespace zelvar {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    // Values above 127 keep their bit pattern in the cast, so 255 is stored as the byte 0xFF even
    // where char is signed.
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

constexpr int X = 255;  // no digit

TEST(DecodificarBilhete, OnlineLayout) {
    struct Case {
        const char* name;
        QByteArray data;
        TBilhete expected;
    };
    // Builds the expected online ticket. With comData false the date and time fields keep the
    // defaults of TBilhete, which is what a fingerprint ticket must give even when date bytes
    // follow the card.
    auto online = [](int origem, int complemento, QString cartao, bool comData) {
        TBilhete b;
        b.Modo = 1;
        b.Origem = static_cast<quint8>(origem);
        b.Complemento = static_cast<quint8>(complemento);
        b.Cartao = cartao;
        if (comData) {
            b.Dia = 14;
            b.Mes = 12;
            b.Ano = 26;
            b.Hora = 8;
            b.Minuto = 26;
            b.Segundo = 59;
        }
        return b;
    };
    // Online rows hold mode, an unchecked byte, origin, complement, fourteen card slots (bytes 4
    // to 17) and six date bytes, 24 in all. Slots of 255 are skipped and the digits around them
    // joined, then leading zeros go: 0,0,1,2,3 becomes "123", and 0,0,0,0 becomes "". The
    // fingerprint row with the same digits keeps "00123". Since its date is not read, 4 + 14 = 18
    // bytes are enough there.
    const Case cases[] = {
        {"leading zeros go",
         bytes({1, 0, 2, 1, 0, 0, 1, 2, 3, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26, 59}),
         online(Origem_VIA_LEITOR1, Complemento_ENTRADA, "123", true)},
        {"fingerprint keeps zeros and skips the date",
         bytes({1, 0, 12, 13, 0, 0, 1, 2, 3, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26, 59}),
         online(Origem_SENSOR_BIOMETRICO, Complemento_Bio, "00123", false)},
        {"no digits gives an empty card",
         bytes({1, 0, 4, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26, 59}),
         online(Origem_SENSOR_DA_CATRACA, Complemento_SAIDA, "", true)},
        {"all zeros gives an empty card",
         bytes({1, 0, 1, 35, 0, 0, 0, 0, X, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26, 59}),
         online(Origem_VIA_TECLADO, Complemento_CONFIRMA_VIA_TECLADO, "", true)},
        {"fourteen digits, gaps skipped",
         bytes({1, 0, 3, 0, 9, 8, 7, X, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 14, 12, 26, 8, 26, 59}),
         online(Origem_VIA_LEITOR2, Complemento_SAIDA, "9876543210987", true)},
        {"a bio ticket of 18 bytes is whole",
         bytes({1, 0, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}),
         online(Origem_SENSOR_BIOMETRICO, Complemento_Bio, "00000000000007", false)},
    };
    for (const Case& c : cases) {
        const BilheteDecodificado got = DecodificarBilhete(c.data);
        // Must stop the test on failure, because the next check dereferences the ticket, which a
        // failed decode does not provide.
        ASSERT_TRUE(got) << c.name << ": " << got.erro.toStdString();
        EXPECT_EQ(*got.bilhete, c.expected)
            << c.name << " card " << got.bilhete->Cartao.toStdString();
    }
}

// A stored ticket is 16 bytes: type in byte 2, day to minute in bytes 3 to 7 with no seconds, and
// the card in bytes 8 to 15. Here the card bytes are not single digits: each gives two uppercase
// hex characters, so 0x00 becomes "00" and 0xAB becomes "AB", sixteen characters with the leading
// zeros kept.
TEST(DecodificarBilhete, StoredLayout) {
    const BilheteDecodificado got = DecodificarBilhete(
        bytes({0, 0, 10, 14, 12, 26, 8, 26, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xAB}));
    ASSERT_TRUE(got) << got.erro.toStdString();
    TBilhete expected;
    expected.Modo = 0;
    expected.Tipo = 10;
    expected.Dia = 14;
    expected.Mes = 12;
    expected.Ano = 26;
    expected.Hora = 8;
    expected.Minuto = 26;
    expected.Cartao = "00112233445566AB";
    EXPECT_EQ(*got.bilhete, expected);
}

TEST(DecodificarBilhete, MalformedBytesGiveAnErrorNotARead) {
    // The short rows sit just under each limit: 15 bytes of 16 stored, 23 of 24 online (the
    // seconds are missing), 17 of 18 for a fingerprint. The last row has its full 24 bytes, so
    // only the digit 12, neither 0 to 9 nor 255, can make it fail.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"stored, one byte short", bytes({0, 0, 10, 14, 12, 26, 8, 26, 1, 2, 3, 4, 5, 6, 7})},
        {"online, mode only", bytes({1})},
        {"online, no date",
         bytes({1, 0, 2, 1, 1, 2, 3, X, X, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26})},
        {"bio, card cut", bytes({1, 0, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"digit byte out of range",
         bytes({1, 0, 2, 1, 1, 12, 3, X, X, X, X, X, X, X, X, X, X, X, 14, 12, 26, 8, 26, 59})},
    };
    for (const auto& c : cases) {
        const BilheteDecodificado got = DecodificarBilhete(c.data);
        EXPECT_FALSE(got) << c.name;
        // A refusal must also carry a text, so that the caller has something to report.
        EXPECT_FALSE(got.erro.isEmpty()) << c.name;
    }
}

TEST(BilheteInvalido, IgnoredTickets) {
    // Rows expected to be invalid because of origin or complement carry the card "123", so the
    // empty card cannot be the cause. The last two rows repeat accepted pairs with the card
    // emptied, which alone turns them invalid.
    const struct {
        int origem;
        int complemento;
        const char* cartao;
        bool invalido;
    } cases[] = {
        {Origem_VIA_LEITOR1, Complemento_ENTRADA, "123", false},
        {Origem_GIRO_DA_CATRACA_KORVEL, Complemento_SAIDA, "123", false},
        {18, Complemento_Bio, "00123", false},
        {Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, Complemento_ENTRADA, "123", true},
        {Origem_REQUISICAO_BIOMETRICA, Complemento_ENTRADA, "123", true},
        {Origem_VIA_TECLADO, 6, "123", true},
        {Origem_VIA_TECLADO, Complemento_TECLA_FUNCAO, "123", true},
        {Origem_VIA_TECLADO, Complemento_ANULA_VIA_TECLADO, "123", true},
        {Origem_VIA_LEITOR1, Complemento_ENTRADA, "", true},
        {Origem_GIRO_DA_CATRACA_KORVEL, Complemento_SAIDA, "", true},
    };
    for (const auto& c : cases) {
        TBilhete b;
        b.Modo = 1;
        b.Origem = static_cast<quint8>(c.origem);
        b.Complemento = static_cast<quint8>(c.complemento);
        b.Cartao = c.cartao;
        EXPECT_EQ(BilheteInvalido(b), c.invalido)
            << c.origem << "/" << c.complemento << " '" << c.cartao << "'";
    }
}

// Undecodable bytes that still say a person read something at the terminal, and those
// that do not (a sensor, a key that is no read, a stored ticket, too few bytes to say).
TEST(LeituraIlegivel, OnlyAnOnlineReadThatDoesNotDecode) {
    // Mode, -, origin, complement, card digits with 11 in the second, then the date.
    const auto online = [](int origem, int complemento, int tamanho = 24) {
        QByteArray b = bytes({1, 0, origem, complemento, 1, 11, 0, 1, X,  X, X, X,
                              X, X, X,      X,           X, X,  5, 1, 26, 8, 0, 0});
        // The default of 24 keeps the whole ticket; 20 cuts it inside the date, after the origin
        // and complement that tell a read from other events.
        return b.left(tamanho);
    };
    QByteArray legivel = online(Origem_VIA_LEITOR1, Complemento_ENTRADA);
    // Index 5 is the second card slot, the one holding 11. With 0 there the digits are 1,0,0,1 and
    // the ticket decodes, so it must no longer count as unreadable.
    legivel[5] = 0;
    const struct {
        const char* nome;
        QByteArray dados;
        bool ilegivel;
    } cases[] = {
        {"reader 1", online(Origem_VIA_LEITOR1, Complemento_ENTRADA), true},
        {"reader 2, exit", online(Origem_VIA_LEITOR2, Complemento_SAIDA), true},
        {"keypad", online(Origem_VIA_TECLADO, Complemento_CONFIRMA_VIA_TECLADO), true},
        {"fingerprint sensor", online(Origem_SENSOR_BIOMETRICO, Complemento_Bio), true},
        {"a read cut short", online(Origem_VIA_LEITOR1, Complemento_ENTRADA, 20), true},
        {"a read that decodes", legivel, false},
        {"barrier sensor", online(Origem_EVENTO_SENSOR2, Complemento_ENTRADA), false},
        {"rotation", online(Origem_GIRO_DA_CATRACA_KORVEL, Complemento_SAIDA), false},
        {"function key", online(Origem_VIA_TECLADO, Complemento_TECLA_FUNCAO), false},
        {"cancel key", online(Origem_VIA_TECLADO, Complemento_ANULA_VIA_TECLADO), false},
        {"origin and nothing else", bytes({1, 0, Origem_VIA_LEITOR1}), false},
        {"stored ticket cut short", bytes({0, 0, 10, 5, 1, 26, 8, 0}), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(LeituraIlegivel(c.dados), c.ilegivel);
    }
}

}  // namespace
}  // namespace zelvar
