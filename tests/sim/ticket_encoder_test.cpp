/*
 * Checks the two ticket layouts, 24 bytes for online and 16 for stored, first against bytes
 * written out by hand and then through the server's decoder. The fixed bytes catch a mistake that
 * encoder and decoder might share, which reading back alone would not show.
 */
#include <gtest/gtest.h>

#include "sim/ticket_encoder.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::bytes;

const QDateTime kWhen(QDate(2026, 3, 3), QTime(9, 5, 7));

struct OnlineCase {
    const char* name;
    quint8 origin, complement;
    QString card;
    QByteArray expected;
};

// Bytes 2 and 3 hold origin and complement, bytes 4 to 17 up to 14 card digits, one per byte and
// filled with 255, and the last six the date and time. The 17-digit card loses its leading 999.
TEST(TicketEncoder, OnlineTicketMatchesLayout) {
    const OnlineCase cases[] = {
        {"reader 1 entry, short card", 2, 1, "123",
         bytes({1,   0,   2,   1,   1,   2,   3, 255, 255, 255, 255, 255,
                255, 255, 255, 255, 255, 255, 3, 3,   26,  9,   5,   7})},
        {"leading zeros kept on the wire", 12, 13, "00123",
         bytes({1,   0,   12,  13,  0,   0,   1, 2, 3,  255, 255, 255,
                255, 255, 255, 255, 255, 255, 3, 3, 26, 9,   5,   7})},
        {"no card (sensor)", 9, 0, "",
         bytes({1,   0,   9,   0,   255, 255, 255, 255, 255, 255, 255, 255,
                255, 255, 255, 255, 255, 255, 3,   3,   26,  9,   5,   7})},
        {"longer than 14 digits keeps the last 14", 3, 0, "99912345678901234",
         bytes({1, 0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 3, 3, 26, 9, 5, 7})},
    };
    // Hex with spaces makes a differing byte easy to find in the failure text.
    for (const auto& c : cases)
        EXPECT_EQ(encodeOnlineTicket(c.origin, c.complement, c.card, kWhen).toHex(' '),
                  c.expected.toHex(' '))
            << c.name;
}

// Stored tickets carry no seconds and pack two digits into each of the last eight bytes. "1234"
// becomes six zero bytes, then 0x12 and 0x34; of 18 digits the last 16 stay.
TEST(TicketEncoder, StoredTicketMatchesLayout) {
    struct Case {
        quint8 kind;
        QString card;
        QByteArray expected;
    } const cases[] = {
        {10, "1122334455667788",
         bytes({0, 0, 10, 3, 3, 26, 9, 5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
        {13, "1234", bytes({0, 0, 13, 3, 3, 26, 9, 5, 0, 0, 0, 0, 0, 0, 0x12, 0x34})},
        {11, "901122334455667788",
         bytes({0, 0, 11, 3, 3, 26, 9, 5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeStoredTicket(c.kind, c.card, kWhen).toHex(' '), c.expected.toHex(' '))
            << c.card.toStdString();
}

}  // namespace
}  // namespace zelvar::sim

#include "model/ticket_decoder.h"

namespace zelvar::sim {
namespace {

// What the terminal writes, the server reads back field by field.
TEST(TicketEncoder, ServerDecoderReadsWhatTheTerminalWrites) {
    // Leading zeros depend on the ticket: "000123" from origin 2 reads back as "123", "0042" from
    // origin 12 stays whole, and a stored card comes back as 16 digits, zeros included.
    const struct {
        QByteArray bytes;
        TBilhete expected;
    } cases[] = {
        {encodeOnlineTicket(2, 1, "000123", kWhen),
         {.Modo = 1,
          .Dia = 3,
          .Mes = 3,
          .Ano = 26,
          .Hora = 9,
          .Minuto = 5,
          .Segundo = 7,
          .Origem = 2,
          .Complemento = 1,
          .Cartao = "123"}},
        {encodeOnlineTicket(12, 13, "0042", kWhen),
         {.Modo = 1, .Origem = 12, .Complemento = 13, .Cartao = "0042"}},
        {encodeOnlineTicket(6, 0, "", kWhen),
         {.Modo = 1,
          .Dia = 3,
          .Mes = 3,
          .Ano = 26,
          .Hora = 9,
          .Minuto = 5,
          .Segundo = 7,
          .Origem = 6,
          .Complemento = 0,
          .Cartao = ""}},
        {encodeStoredTicket(11, "1234", kWhen),
         {.Modo = 0,
          .Tipo = 11,
          .Dia = 3,
          .Mes = 3,
          .Ano = 26,
          .Hora = 9,
          .Minuto = 5,
          .Cartao = "0000000000001234"}},
    };
    for (const auto& c : cases) {
        const BilheteDecodificado d = DecodificarBilhete(c.bytes);
        // Must hold before the ticket is dereferenced; on failure the decoder's own message is
        // printed.
        ASSERT_TRUE(d) << d.erro.toStdString();
        EXPECT_EQ(*d.bilhete, c.expected) << c.bytes.toHex().toStdString();
    }
}

}  // namespace
}  // namespace zelvar::sim
