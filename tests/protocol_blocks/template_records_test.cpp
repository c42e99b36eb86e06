/*
 * Checks the records that carry a card number and up to two fingerprint templates to and from a
 * biometric module. The Montar functions build a record from texts (the card and templates in
 * hex), and LerTemplateRecebido turns a received record back into such texts. There are four
 * layouts: emulated, its light variant, LN and LC. The light one needs a form converter in both
 * directions, played here by FakeFormConverter. Expected records are put together by hand from
 * offsets, so a change of layout must be made in these tests as well. Module model names and the
 * sorted card list are checked at the end.
 */
#include "protocol/template_records.h"
#include "model/manutencao_template.h"
#include "protocol/utils.h"

#include <gtest/gtest.h>

#include "fake_form_converter.h"

namespace zelvar {
namespace {

QByteArray hex(const QByteArray& h) {
    return QByteArray::fromHex(h);
}
QByteArray zeros(int n) {
    return QByteArray(n, '\0');
}

// A fixed time, so that whole records can be compared. The stamp has eight bytes of two decimal
// digits each: 20 26 12 14 08 26 26 and a closing 00.
const DataHoraBCD kData = MontarData(QDateTime(QDate(2026, 12, 14), QTime(8, 26, 26)));
// Templates travel as hex text: 808 characters here for 404 bytes of 0x11. The second template
// uses another value so that swapped places would show.
const QString kT1 = QString("11").repeated(404);
const QString kT2 = QString("22").repeated(404);

TEST(TemplateRecords, DateStamp) {
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(kData.data()), 8).toHex(),
              QByteArray("2026121408262600"));
    // The century has a byte of its own, so 1999 gives 19 99.
    const DataHoraBCD y2k = MontarData(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(y2k.data()), 8).toHex(),
              QByteArray("1999123123595900"));
}

TEST(TemplateRecords, EmulatedRecordByteForByte) {
    // One zero byte, ten card digits as text and 17 zeros make 28 bytes. The templates then start
    // at 28 and 432 and the stamp at 836, which ends the record at 844.
    const QByteArray expected = zeros(1) + QByteArray("0000000123") + zeros(17) +
                                QByteArray(404, '\x11') + QByteArray(404, '\x22') +
                                hex("2026121408262600");
    ASSERT_EQ(expected.size(), 844);
    EXPECT_EQ(MontarTemplateEmulado({"123", kT1, kT2}, kData), expected);
    // A longer card keeps its last ten digits.
    EXPECT_EQ(MontarTemplateEmulado({"123456789012", kT1, kT2}, kData).mid(1, 10),
              QByteArray("3456789012"));
}

TEST(TemplateRecords, NonEmulatedRecordsByteForByte) {
    // The part LN and LC share. After a zero byte comes the card as 16 digits, two to a byte with
    // one added to each byte: 123 is 00 ... 01 23 and becomes 01 ... 02 24. With the four starting
    // bytes in front, the card is at 5 to 12, the stamp at 36 and the size table at 48.
    const QByteArray head = hex("00"
                                "0101010101010224") +
                            zeros(19) + hex("fc08") + zeros(6) + hex("2026121408262600");
    // The size table holds two big-endian sizes, here 0194 (404) and zero for the place not sent.
    // Templates start at byte 68, so one template ends the record at 472.
    const QByteArray lnOne =
        hex("c3000000") + head + hex("0194") + zeros(18) + QByteArray(404, '\x11');
    const QByteArray lnTwo = hex("c3000000") + head + hex("01940194") + zeros(16) +
                             QByteArray(404, '\x11') + QByteArray(404, '\x22');
    const QString lc1 = QString("AB").repeated(502);
    const QString lc2 = QString("CD").repeated(502);
    // LC templates have 502 bytes, 01f6 in the table, so the second starts at 570 and the record
    // ends at 1072.
    const QByteArray lc = hex("5555aaaa") + head + hex("01f601f6") + zeros(16) +
                          QByteArray(502, '\xAB') + QByteArray(502, '\xCD');
    ASSERT_EQ(lnOne.size(), 472);
    ASSERT_EQ(lnTwo.size(), 876);
    ASSERT_EQ(lc.size(), 1072);
    EXPECT_EQ(MontarTemplateLN({"123", kT1, kT2}, 1, kData), lnOne);
    EXPECT_EQ(MontarTemplateLN({"123", kT1, kT2}, 2, kData), lnTwo);
    EXPECT_EQ(MontarTemplateNEmulado(bTipoBio_LN, 1, {"123", kT1, kT2}, kData), lnOne);
    // An LC terminal always receives two templates.
    EXPECT_EQ(MontarTemplateNEmulado(bTipoBio_LC, 1, {"123", lc1, lc2}, kData), lc);
}

TEST(TemplateRecords, LightRecordConvertsThroughTheConverter) {
    FakeFormConverter conversor;
    QByteArray t1;
    // Bytes that differ along the template, because a uniform one would look the same reversed or
    // cut at the wrong end.
    for (int i = 0; i < 404; ++i) t1 += char(i % 251);
    // What the fake converter yields: the last four bytes dropped and the other 400 reversed.
    QByteArray light1 = t1.left(400);
    std::reverse(light1.begin(), light1.end());
    // The light layout has eight card digits, not ten, and starts its templates at 27 and 427.
    // They end at 827, and zeros rather than a stamp fill the rest up to 844.
    const QByteArray expected = zeros(1) + QByteArray("00000123") + zeros(18) + light1 +
                                QByteArray(400, '\x22') + zeros(17);
    ASSERT_EQ(expected.size(), 844);
    EXPECT_EQ(MontarTemplateEmuladoLight({"123", IntegerToHex(t1), kT2}, conversor), expected);
    // One conversion for each template.
    EXPECT_EQ(conversor.conversoes, 2);

    // A failed conversion must stop the build, not leave a record with a missing or unconverted
    // template.
    conversor.falhar = true;
    EXPECT_THROW(MontarTemplateEmuladoLight({"123", kT1, kT2}, conversor), TemplateError);
}

TEST(TemplateRecords, BuildAndReadBack) {
    FakeFormConverter conversor;
    const QString lc1 = QString("0A").repeated(502);
    const QString lc2 = QString("B0").repeated(502);
    // Light templates lose their last four bytes on the way, as the module keeps 400.
    const QString t1Light = QString("11").repeated(400) + QString("00").repeated(4);
    // On reading, the fake converter reverses the 400 bytes again and appends four zeros, so the
    // texts are back to 404 bytes but not equal to the originals.
    const QString t2Light = QString("22").repeated(400) + QString("00").repeated(4);
    struct Case {
        const char* name;
        QByteArray registro;
        int firmware;
        bool light;
        // The card comes back without its leading zeros: 00123 is sent as 0000000123 and read as
        // 123.
        DadosTemplate expected;
    } cases[] = {
        {"emulated",
         MontarTemplateEmulado({"00123", kT1, kT2}, kData),
         4,
         false,
         {"123", kT1, kT2}},
        {"light",
         MontarTemplateEmuladoLight({"12345678", kT1, kT2}, conversor),
         3,
         true,
         {"12345678", t1Light, t2Light}},
        {"LN one template",
         MontarTemplateLN({"123", kT1, kT2}, 1, kData),
         5,
         false,
         {"123", kT1, ""}},
        {"LN two templates",
         MontarTemplateLN({"9876543210987654", kT1, kT2}, 2, kData),
         6,
         false,
         {"9876543210987654", kT1, kT2}},
        {"LC", MontarTemplateLC({"42", lc1, lc2}, kData), 6, false, {"42", lc1, lc2}},
        {"LC one template",
         MontarTemplateLC({"42", lc1, lc2}, kData).left(570),
         5,
         false,
         {"42", lc1, ""}},
    };
    for (const Case& c : cases) {
        // Rows with firmware 3 and 4 hold emulated records, those with 5 and 6 hold LN or LC. Both
        // LN and LC occur with firmware 6, so the reader has to tell them apart from the record
        // itself.
        const DadosTemplate t = LerTemplateRecebido(c.registro, c.firmware, c.light, &conversor);
        EXPECT_EQ(t.Cartao, c.expected.Cartao) << c.name;
        EXPECT_EQ(t.Template01, c.expected.Template01) << c.name;
        EXPECT_EQ(t.Template02, c.expected.Template02) << c.name;
    }
}

// Which places of a received record hold a template. A module that holds one finger of a
// person answers with the other place missing, given no size, or left at zero bytes; that
// place reads as an empty text (no template), never as a copy of the first or as zeros.
TEST(TemplateRecords, OnlyThePlacesThatHoldATemplateAreRead) {
    FakeFormConverter conversor;
    const QString z404 = QString("00").repeated(404);
    const QString lc1 = QString("0A").repeated(502);
    const QString lc2 = QString("B0").repeated(502);
    // Overwrites the two sizes at byte 48 of an LN or LC record. The record is taken by value, so
    // the shared ln2 and lc stay as built, and the length is unchanged.
    const auto tabela = [](QByteArray r, const char* tamanhos) {
        r.replace(48, 4, QByteArray::fromHex(tamanhos));
        return r;
    };
    const QByteArray ln2 = MontarTemplateLN({"123", kT1, kT2}, 2, kData);
    const QByteArray lc = MontarTemplateLC({"42", lc1, lc2}, kData);
    QByteArray lightSegundoVazio = MontarTemplateEmuladoLight({"12345678", kT1, kT2}, conversor);
    // Byte 427 is the second light place, 27 + 400.
    lightSegundoVazio.replace(427, 400, zeros(400));
    // A place is empty if the record ends before it, if the table gives it no size while giving
    // the other one, or if its bytes are all zero. With sizes 0 and 404 the first place reads as
    // empty even though its bytes are there, but a table of zeros for both is ignored and the
    // bytes decide.
    const struct {
        const char* caso;
        QByteArray registro;
        int firmware;
        bool light;
        QString t1, t2;
    } casos[] = {
        {"LN ending after the first place", MontarTemplateLN({"123", kT1, kT2}, 1, kData), 5, false,
         kT1, ""},
        {"LN of two", ln2, 6, false, kT1, kT2},
        {"LN: the table gives the second place no size", tabela(ln2, "01940000"), 6, false, kT1,
         ""},
        {"LN: the table gives the first place no size", tabela(ln2, "00000194"), 6, false, "", kT2},
        {"LN: a table left all zero says nothing", tabela(ln2, "00000000"), 6, false, kT1, kT2},
        {"LN: second place of zero bytes", MontarTemplateLN({"123", kT1, z404}, 2, kData), 6, false,
         kT1, ""},
        {"LC ending after the first place", lc.left(570), 6, false, lc1, ""},
        {"LC: the table gives the second place no size", tabela(lc, "01f60000"), 6, false, lc1, ""},
        {"emulado: second place of zero bytes", MontarTemplateEmulado({"123", kT1, z404}, kData), 4,
         false, kT1, ""},
        {"emulado: first place of zero bytes", MontarTemplateEmulado({"123", z404, kT2}, kData), 4,
         false, "", kT2},
        {"light: second place of zero bytes", lightSegundoVazio, 3, true,
         QString("11").repeated(400) + QString("00").repeated(4), ""},
    };
    for (const auto& c : casos) {
        const DadosTemplate t = LerTemplateRecebido(c.registro, c.firmware, c.light, &conversor);
        EXPECT_EQ(t.Template01, c.t1) << c.caso;
        EXPECT_EQ(t.Template02, c.t2) << c.caso;
    }
    // A record that holds no template at all is no record to store.
    const QByteArray semNenhum[] = {
        MontarTemplateLN({"123", z404, z404}, 2, kData),
        MontarTemplateLN({"123", z404, kT2}, 1, kData),
        tabela(ln2, "00000000").left(68) + zeros(808),
        MontarTemplateEmulado({"123", z404, z404}, kData),
    };
    // The firmware has to match the layout: LN records start with C3 and are read as firmware 5,
    // emulated ones start with a zero byte and are read as 4.
    for (const QByteArray& r : semNenhum)
        EXPECT_THROW(LerTemplateRecebido(r, r.startsWith('\xC3') ? 5 : 4, false, &conversor),
                     TemplateError);
}

TEST(TemplateRecords, MalformedInput) {
    FakeFormConverter conversor;
    const QByteArray emulado = MontarTemplateEmulado({"123", kT1, kT2}, kData);
    QByteArray cartaoRuim = emulado;
    // Byte 5 lies among the ten card digits at bytes 1 to 10.
    cartaoRuim[5] = 'A';
    QByteArray usuarioRuim = MontarTemplateLN({"123", kT1, kT2}, 2, kData);
    // Byte 7 lies in the card code at bytes 5 to 12, where the added one turns even the digits 00
    // into 01.
    usuarioRuim[7] = 0;  // a user-code byte is never 0

    // One byte short of 836, where the second template ends.
    EXPECT_THROW(LerTemplateRecebido(emulado.left(835), 4, false, &conversor), TemplateError);
    // One byte short of 827, the end of the second light template.
    EXPECT_THROW(LerTemplateRecebido(emulado.left(826), 4, true, &conversor), TemplateError);
    // A light record cannot be read without a converter, so a null one is an error, not a crash.
    EXPECT_THROW(LerTemplateRecebido(emulado, 4, true, nullptr), TemplateError);
    EXPECT_THROW(LerTemplateRecebido(cartaoRuim, 4, false, &conversor), TemplateError);
    EXPECT_THROW(LerTemplateRecebido(QByteArray(), 5, false, &conversor), TemplateError);
    // The start is that of an LN record and 500 bytes are enough for one template, but everything
    // after the start is zero.
    EXPECT_THROW(LerTemplateRecebido(hex("c3") + zeros(499), 5, false, &conversor), TemplateError);
    EXPECT_THROW(LerTemplateRecebido(hex("5555aaaa") + zeros(900), 6, false, &conversor),
                 TemplateError);
    // A bad card code in an LN record gives a ConversionError, while the bad digit in the emulated
    // card above gives a TemplateError, so code that reads records has to expect both.
    EXPECT_THROW(LerTemplateRecebido(usuarioRuim, 5, false, &conversor), ConversionError);

    EXPECT_THROW(MontarTemplateEmulado({"12a", kT1, kT2}, kData), ConversionError);
    // Characters that are not hex must be refused; skipping them, as fromHex does, would store a
    // shifted or shortened template.
    EXPECT_THROW(MontarTemplateEmulado({"123", "GG" + kT1, kT2}, kData), ConversionError);
    EXPECT_THROW(MontarTemplateLN({"12-3", kT1, kT2}, 2, kData), ConversionError);
    // One byte less than the 404 of a full template.
    EXPECT_THROW(TplEmuladoToLight(conversor, zeros(403)), TemplateError);
}

// The emulado record puts the templates back to back and the stamp right after the last
// template byte, whatever the texts' lengths; nothing passes the record's 844 bytes.
TEST(TemplateRecords, EmulatedTemplatesBackToBackStampAfterThem) {
    const QByteArray stamp = hex("2026121408262600");
    const struct {
        const char* caso;
        QString t1, t2;
        // In the last row each template is one byte too long, so together they take 810 bytes from
        // 28 on. That leaves six bytes before 844, and the stamp loses its last two.
        QByteArray corpo;  // from byte 28 on
    } casos[] = {
        {"short first", "1122", kT2, hex("1122") + QByteArray(404, '\x22') + stamp},
        {"both short", "AA", "BBCC", hex("aabbcc") + stamp},
        {"empty second", kT1, "", QByteArray(404, '\x11') + stamp},
        {"too long, cut", kT1 + "33", kT2 + "44",
         QByteArray(404, '\x11') + hex("33") + QByteArray(404, '\x22') + hex("44") + stamp.left(6)},
    };
    for (const auto& c : casos) {
        const QByteArray r = MontarTemplateEmulado({"123", c.t1, c.t2}, kData);
        ASSERT_EQ(r.size(), 844) << c.caso;
        EXPECT_EQ(r.mid(28, c.corpo.size()).toHex(), c.corpo.toHex()) << c.caso;
        // Whatever follows the stamp is zero: 805 bytes when the templates take three, none in the
        // row that is cut.
        EXPECT_EQ(r.mid(28 + c.corpo.size()), zeros(int(844 - 28 - c.corpo.size()))) << c.caso;
    }
}

TEST(TemplateRecords, ModuleModelNames) {
    // Code 255 is a known code with a name of its own, unlike the unlisted codes below, which give
    // no value at all.
    const std::pair<int, const char*> known[] = {
        {1, "MDB10"},    {4, "MDB01"},    {48, "MDB3030"},      {51, "MDB2030"},
        {52, "MDB2040"}, {64, "MDB3040"}, {80, "MDB5060"},      {82, "MDB5260"},
        {83, "MDB5360"}, {96, "MDB6060"}, {255, "DESCONHECIDO"}};
    for (const auto& [codigo, nome] : known) {
        EXPECT_EQ(Verifica_Modelo_Bio(codigo), QString(nome)) << codigo;
    }
    for (int codigo : {0, 2, 5, 254}) {
        EXPECT_FALSE(Verifica_Modelo_Bio(codigo).has_value()) << codigo;
    }
}

TEST(TemplateMaintenance, CardsStaySortedWithoutRepeats) {
    TManutencaoTemplate m;
    for (const char* c : {"30", "100", "20", "30", "1000"}) m.AdicionarCartao(QString(c));
    // The order is that of text, not of numbers, so 1000 comes before 20. The 30 added twice is
    // kept once.
    EXPECT_EQ(m.Cartoes, (QStringList{"100", "1000", "20", "30"}));
    EXPECT_TRUE(m.ContemCartao(QStringLiteral("20")));
    // A card has to match as a whole: 2 is not found although 20 begins with it.
    EXPECT_FALSE(m.ContemCartao(QStringLiteral("2")));
}

}  // namespace
}  // namespace zelvar
