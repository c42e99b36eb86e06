/*
 * Checks the terminal model directly, with no sockets: commands enter through onSendData and
 * onReceiveData, a person's actions through calls such as read, key and pass, and the tests look
 * at the reply, the queued tickets and the state left behind. OnlineTerminal gives a connected
 * model already configured with mode 1 and a manual clock of its own, so table rows that build a
 * new one do not affect each other. Pulses and releases end in two steps: the clock moves, then
 * tick() looks at it. takeOutgoing() empties the ticket queue, so later checks see only newer
 * tickets.
 */
#include <gtest/gtest.h>

#include <functional>

#include "protocol/constantes.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::bytes;
using test::configBlock;
using test::OnlineTerminal;
using Kind = Reply::Kind;

// leftJustified pads or cuts the text to exactly 16 characters, so the block stays at 33 bytes
// whatever is passed: "On-Line" gets nine spaces after it.
QByteArray standardMessage(const char* line2) {
    QByteArray b(33, ' ');
    b[0] = char(0xFE);
    b.replace(16, 16, QByteArray(line2).leftJustified(16, ' ', true));
    b[32] = char(0xFF);
    return b;
}

// check may be null when the reply says enough. pacote is the packet number, which is 0 except in
// the extended list rows.
struct SendCase {
    const char* name;
    quint8 comando;
    QByteArray data;
    quint8 pacote;
    Kind expected;
    std::function<void(const TerminalModel&)> check;
};

TEST(TerminalModel, HandlesEachCommand) {
    const QByteArray clock = bytes({3, 3, 26, 9, 5, 7});
    // Sizes are tested at their edges: a configuration of 50 bytes passes and 49 does not, a
    // message needs 33 and not 32, a schedule list may have 5600 bytes but not 5601. In the
    // variable list the bytes 0x12 0x34 0x56 hold card 123456, two digits to a byte.
    const SendCase cases[] = {
        {"ping", 26, {}, 0, Kind::Ack, nullptr},
        {"configuration kept", 100, configBlock(0, 8), 0, Kind::Ack,
         [](const TerminalModel& m) {
             EXPECT_EQ(m.lastBlock(100), configBlock(0, 8));
             // Mode 0 takes the terminal out of the online mode that OnlineTerminal had set, and
             // the 8 digits come from byte 14 of the block.
             EXPECT_FALSE(m.online());
             EXPECT_EQ(m.cardDigits(), 8);
         }},
        {"short configuration refused and not kept", 100, QByteArray(49, '\1'), 0, Kind::Nack,
         [](const TerminalModel& m) { EXPECT_EQ(m.lastBlock(100), configBlock(1)); }},
        {"standard message shown", 104, standardMessage("On-Line"), 0, Kind::Ack,
         [](const TerminalModel& m) {
             // With 0xFE in byte 0 the first line stays blank; the marker itself is not shown.
             EXPECT_EQ(m.displayLine1(), QString(16, u' '));
             EXPECT_EQ(m.displayLine2(), "On-Line         ");
         }},
        {"refused message from position 0", 104,
         QByteArray("ACESSO NEGADO   SEM PERMISSAO   ") + char(0xFF), 0, Kind::Ack,
         [](const TerminalModel& m) {
             // Without the marker the text starts at byte 0: bytes 0 to 15 are the first line, 16
             // to 31 the second, and 0xFF closes the 33 bytes.
             EXPECT_EQ(m.displayLine1(), "ACESSO NEGADO   ");
             EXPECT_EQ(m.displayLine2(), "SEM PERMISSAO   ");
         }},
        {"message of wrong size", 104, QByteArray(32, ' '), 0, Kind::Nack, nullptr},
        {"offline messages", 106, QByteArray(416, ' '), 0, Kind::Ack, nullptr},
        {"input forms", 107, bytes({6, 1, 3, 10, 17}), 0, Kind::Ack,
         [](const TerminalModel& m) {
             EXPECT_EQ(m.lastBlock(107), bytes({6, 1, 3, 10, 17}));
         }},
        {"change-over configuration", 114, QByteArray(72, ' '), 0, Kind::Ack, nullptr},
        {"schedule list", 111, QByteArray(5600, '\xFF'), 0, Kind::Ack, nullptr},
        {"schedule list too long", 111, QByteArray(5601, '\xFF'), 0, Kind::Nack, nullptr},
        {"variable list", 115, bytes({0, 6, 0x12, 0x34, 0x56, 101}), 0, Kind::Ack,
         [](const TerminalModel& m) { EXPECT_TRUE(m.offlineList().contains("123456", 6)); }},
        {"extended list packet 1 kept apart", 136, QByteArray(65536, '\0'), 1, Kind::Ack,
         [](const TerminalModel& m) {
             // Blocks are kept by command and packet number. Packet 0 was never sent, so it must
             // be null and not merely empty.
             EXPECT_EQ(m.lastBlock(136, 1).size(), 65536);
             EXPECT_TRUE(m.lastBlock(136, 0).isNull());
         }},
        {"extended list packet 2 does not exist", 136, QByteArray(10, '\0'), 2, Kind::Nack,
         nullptr},
        {"clock set", 117, clock, 0, Kind::Ack,
         [](const TerminalModel& m) {
             EXPECT_EQ(m.terminalNow(), QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)));
         }},
        {"impossible date refused", 117, bytes({31, 2, 26, 9, 5, 7}), 0, Kind::Nack, nullptr},
        {"relay 1 pulse",
         1,
         {},
         0,
         Kind::Ack,
         [](const TerminalModel& m) { EXPECT_TRUE(m.relay(1).on); }},
        {"relay 2 held",
         5,
         {},
         0,
         Kind::Ack,
         [](const TerminalModel& m) { EXPECT_TRUE(m.relay(2).held); }},
        {"short beep",
         8,
         {},
         0,
         Kind::Ack,
         [](const TerminalModel& m) { EXPECT_EQ(m.shortBeeps(), 1); }},
        {"long beep",
         9,
         {},
         0,
         Kind::Ack,
         [](const TerminalModel& m) { EXPECT_EQ(m.longBeeps(), 1); }},
        {"green led", 14, bytes({0}), 0, Kind::Ack,
         [](const TerminalModel& m) { EXPECT_TRUE(m.greenLed()); }},
        {"red led", 27, {}, 0, Kind::Ack, [](const TerminalModel& m) { EXPECT_TRUE(m.redLed()); }},
        {"release direction 1",
         23,
         {},
         0,
         Kind::Ack,
         [](const TerminalModel& m) { EXPECT_TRUE(m.released()); }},
        {"unknown command", 200, {}, 0, Kind::Nack, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineTerminal t;
        const Reply r = t.model.onSendData(c.comando, c.data, c.pacote);
        EXPECT_EQ(r.kind, c.expected);
        // Must stop here on an empty history, since back() on it is undefined. Refused commands
        // are recorded as well, because this is checked for the Nack rows too.
        ASSERT_FALSE(t.model.history().empty());
        EXPECT_EQ(t.model.history().back().comando, c.comando);
        EXPECT_EQ(t.model.history().back().data, c.data);
        if (c.check) c.check(t.model);
    }
}

// Each family answers its own firmware reply and refuses what it lacks: the red LED below
// firmware 4, the extended list and the stored-ticket count on a Vexa Net, the fingerprint
// module's commands of the other variant or record form (all of them without a module).
TEST(TerminalModel, EachFirmwareFamilyAnswersItsReplyAndRefusesWhatItLacks) {
    using F = FirmwareFamily;
    // lacks names only what is particular to the family; the loop adds the eight module commands
    // when byte 6 is 0. Net3 so ends with 4 + 8 = 12, which is the whole list of commands tried.
    const struct {
        F familia;
        QList<int> reply;  // bytes 0, 3, 6 and 7: line, major, biometric, module type
        QList<int> lacks;
    } casos[] = {
        {F::Acesso6, {14, 6, 0, 0}, {}},
        {F::Acesso4, {14, 4, 0, 0}, {}},
        {F::Acesso3, {14, 3, 0, 0}, {27, 28}},
        {F::Line18, {18, 4, 0, 0}, {}},
        {F::Net5, {13, 5, 0, 0}, {136, 235}},
        {F::Net3, {13, 3, 0, 0}, {27, 28, 136, 235}},
        {F::Bio6, {14, 6, 1, 1}, {120, 220, 121, 221}},
        {F::Bio5, {14, 5, 1, 1}, {140, 240, 121, 221}},
        {F::Bio4, {14, 4, 1, 1}, {140, 240, 131, 231}},
        {F::Bio4Light, {14, 4, 1, 1}, {140, 240, 131, 231}},
    };
    // Commands some family lacks, each in the form the server uses.
    const QList<int> pedidos = {220, 240, 221, 231, 235};
    const QList<int> todos = {27, 28, 136, 235, 120, 220, 140, 240, 121, 221, 131, 231};
    const QList<int> modulo = {120, 220, 140, 240, 121, 221, 131, 231};
    for (const auto& caso : casos) {
        // A copy, because the table is const and lacks may grow below.
        auto c = caso;
        SCOPED_TRACE(toString(c.familia).toStdString());
        // A terminal without a fingerprint module knows none of its commands.
        if (c.reply[2] == 0) c.lacks += modulo;
        OnlineTerminal t({.numero = 3, .line = lineOf(c.familia), .family = c.familia});
        const QByteArray r = t.model.onReceiveData(250, 16).data;
        ASSERT_EQ(r.size(), 16);
        EXPECT_EQ((QList<int>{quint8(r[0]), quint8(r[3]), quint8(r[6]), quint8(r[7])}), c.reply);
        // The module must be there from construction in exactly the families whose firmware reply
        // announces one.
        EXPECT_EQ(t.model.bioModule() != nullptr, c.reply[2] == 1);
        int recusados = 0;
        for (const int comando : todos) {
            // Commands that ask for data go through onReceiveData, the others through onSendData
            // with 18 zero bytes as filler.
            const Reply resposta =
                pedidos.contains(comando)
                    ? t.model.onReceiveData(quint8(comando), 17)
                    : t.model.onSendData(quint8(comando), QByteArray(18, '\0'), 0);
            // Only missing commands are held to a Nack. How a command the family has answers this
            // filler is left open here.
            if (c.lacks.contains(comando)) {
                EXPECT_EQ(resposta.kind, Kind::Nack) << comando;
                ++recusados;
            }
        }
        // The count has to match exactly, so a command the family does have must not be counted as
        // unknown, whatever its reply was.
        EXPECT_EQ(t.model.unknownCommands(), recusados);
    }
    // What a family has works: the red LED of firmware 4, the count of an access line.
    OnlineTerminal quatro({.numero = 4, .family = F::Acesso4});
    EXPECT_EQ(quatro.model.onSendData(27, {}, 0).kind, Kind::Ack);
    EXPECT_TRUE(quatro.model.redLed());
    EXPECT_EQ(quatro.model.onReceiveData(235, 2).kind, Kind::Data);
    EXPECT_EQ(quatro.model.unknownCommands(), 0);
}

TEST(TerminalModel, AnswersDataRequests) {
    for (ProductLine line : {ProductLine::VexaAcesso, ProductLine::VexaNet, ProductLine::VexaBio}) {
        OnlineTerminal t({.numero = 3, .line = line});
        const Reply r = t.model.onReceiveData(250, 16);
        ASSERT_EQ(r.kind, Kind::Data);
        ASSERT_EQ(r.data.size(), 16);
        // The line code in byte 0 is 13 on a Vexa Net and 14 or more on the other two lines.
        EXPECT_EQ(quint8(r.data[0]) >= 14, line != ProductLine::VexaNet);
        EXPECT_EQ(quint8(r.data[6]), line == ProductLine::VexaBio ? 1 : 0);
    }
    OnlineTerminal t;
    t.model.onSendData(117, bytes({28, 2, 26, 23, 59, 58}), 0);
    // The terminal's time runs on from the value it was set to: 28 February 2026 at 23:59:58 plus
    // 3 s is 1 March at 00:00:01, as 2026 has no 29 February. No tick() is needed to read it.
    t.clk.advanceSeconds(3);
    EXPECT_EQ(t.model.onReceiveData(217, 6).data, bytes({1, 3, 26, 0, 0, 1}));
    EXPECT_EQ(t.model.onReceiveData(218, 4).kind, Kind::Nack);
}

TEST(TerminalModel, StoredCountTravelsAsHundredsAndRest) {
    // 120 tickets travel as 1 and 20, that is 1 x 100 + 20.
    const struct {
        int stored;
        QByteArray answer;
    } cases[] = {{0, bytes({0, 0})}, {37, bytes({0, 37})}, {120, bytes({1, 20})}};
    for (const auto& c : cases) {
        OnlineTerminal t;
        // The null date and the repeated card do no harm: equal tickets are still counted one by
        // one.
        for (int i = 0; i < c.stored; ++i) t.model.storeOfflineTicket(10, "1", QDateTime());
        EXPECT_EQ(t.model.onReceiveData(235, 2).data, c.answer) << c.stored;
    }
}

TEST(TerminalModel, ReleaseEndsInRotationOrTimeOut) {
    using D = TerminalModel::Direction;
    // Releases 23, 24 and 25 open direction 1, direction 2 and both. Origin 6 means the turnstile
    // turned, 5 that nobody passed; the complement is 1 for direction 1 and 0 for direction 2. A
    // delay of -1 means nobody passes by itself. The configured release time is 3 s, so a delay of
    // 9000 ms ends as "nobody passed" at 3 s.
    const struct {
        const char* name;
        quint8 release;
        int passDelayMs;
        std::function<QString(TerminalModel&)> act;
        double advance;
        quint8 origin;
        quint8 complement;
    } cases[] = {
        {"automatic rotation after the delay", 23, 1500, nullptr, 1.5, 6, 1},
        {"direction 2 rotates as exit", 24, 500, nullptr, 0.5, 6, 0},
        {"both directions, person goes out", 25, -1,
         [](TerminalModel& m) { return m.pass(D::Exit); }, 0, 6, 0},
        {"nobody passes within the release time", 23, -1, nullptr, 3.0, 5, 1},
        {"told nobody passes", 24, -1, [](TerminalModel& m) { return m.noPass(); }, 0, 5, 0},
        {"pass delay longer than the release time", 23, 9000, nullptr, 3.0, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineTerminal t({.numero = 3, .passDelayMs = c.passDelayMs});
        // The read gives the release a card to report. Its own ticket is taken away at once, so
        // that the queue then holds only the outcome of the release.
        ASSERT_EQ(t.model.read("4321", 1), QString());
        t.model.takeOutgoing();
        t.model.onSendData(c.release, {}, 0);
        if (c.advance > 0) {
            // Stops 0.1 s short to show that nothing is sent early: a delay of 1.5 s is checked at
            // 1.4 s and then at 1.5 s. Rows with an advance of 0 end through act instead.
            t.clk.advanceSeconds(c.advance - 0.1);
            t.model.tick();
            EXPECT_FALSE(t.model.hasOutgoing()) << "too early";
            t.clk.advanceSeconds(0.1);
        }
        if (c.act) {
            EXPECT_EQ(c.act(t.model), QString());
        }
        t.model.tick();
        const auto out = t.model.takeOutgoing();
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(quint8(out[0][2]), c.origin);
        EXPECT_EQ(quint8(out[0][3]), c.complement);
        // The card is written one digit to a byte from byte 4 on, with 255 after the last: 4321
        // becomes 4, 3, 2, 1, 255.
        EXPECT_EQ(out[0].mid(4, 5), bytes({4, 3, 2, 1, 255}));
        EXPECT_FALSE(t.model.released());
        // One outcome uses up the release, so another pass is refused.
        EXPECT_EQ(t.model.pass(), QString("catraca não liberada"));
    }
}

// An input returns an empty string when it is accepted and the reason when it is not. Of the eight
// inputs here three are refused, and those must leave no ticket, which is why five are expected.
// The urn takes a card only after command 2 has opened it.
TEST(TerminalModel, ProducesOnlineTicketsForInputs) {
    OnlineTerminal t({.numero = 3, .setup = RelaySetup::CollectorUrn});
    EXPECT_EQ(t.model.read("12345", 2), QString());
    EXPECT_EQ(t.model.key("777"), QString());
    EXPECT_EQ(t.model.finger("0042"), QString());
    EXPECT_EQ(t.model.urn(), QString("urna fechada"));
    t.model.onSendData(2, {}, 0);
    EXPECT_EQ(t.model.urn(), QString());
    EXPECT_EQ(t.model.sensor(2, false), QString());
    EXPECT_EQ(t.model.sensor(4, false), QString("sensor inválido: 4"));
    EXPECT_EQ(t.model.read("12345", 3), QString("leitor inválido: 3"));
    const struct {
        quint8 origin, complement;
    } expected[] = {{3, 0}, {1, 35}, {12, 13}, {7, 1}, {9, 0}};
    const auto out = t.model.takeOutgoing();
    ASSERT_EQ(out.size(), 5);
    // The tickets keep the order of the inputs: reader 2, keypad, finger, urn, sensor 2.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(quint8(out[i][0]), 1) << i;
        EXPECT_EQ(quint8(out[i][2]), expected[i].origin) << i;
        EXPECT_EQ(quint8(out[i][3]), expected[i].complement) << i;
    }
}

TEST(TerminalModel, RelayPulseEndsOnTheClock) {
    OnlineTerminal t;
    t.model.onSendData(1, {}, 0);  // configured release time: 3 s
    // The pulse lasts the full 3 s: still on at 2.9 s, off at 3.0 s once tick() has run. The pulse
    // counter keeps its 1 after the relay goes off.
    t.clk.advanceSeconds(2.9);
    t.model.tick();
    EXPECT_TRUE(t.model.relay(1).on);
    t.clk.advanceSeconds(0.1);
    t.model.tick();
    EXPECT_FALSE(t.model.relay(1).on);
    EXPECT_EQ(t.model.relay(1).pulses, 1);
}

}  // namespace
}  // namespace zelvar::sim

namespace zelvar::sim {
namespace {

// Stands in for the fingerprint module: answers its own request command only.
class EchoBio final : public BioModule {
  public:
    // Returning nullopt says the command is not the module's, and the model then refuses it.
    // Command 140 gets its own data back, which lets the test see that the bytes went through the
    // module.
    std::optional<Reply> handle(const ReceivedCommand& c) override {
        if (c.comando != 140) return std::nullopt;
        return Reply::withData(c.data);
    }
};

// The same command is sent before and after the module is installed, so the change from Nack to
// Data can only come from the module. Its reply is passed on as it is, even though a sent command
// usually gets a plain Ack. Command 220, which the module declines, stays refused.
TEST(TerminalModel, HandsUnknownCommandsToTheFingerprintModule) {
    test::OnlineTerminal t({.numero = 2, .line = ProductLine::VexaBio});
    EXPECT_EQ(t.model.onSendData(140, test::bytes({1, 2}), 0).kind, Reply::Kind::Nack);
    t.model.setBioModule(std::make_unique<EchoBio>());
    const Reply r = t.model.onSendData(140, test::bytes({1, 2}), 0);
    EXPECT_EQ(r.kind, Reply::Kind::Data);
    EXPECT_EQ(r.data, test::bytes({1, 2}));
    EXPECT_EQ(t.model.onReceiveData(220, 17).kind, Reply::Kind::Nack);
}

}  // namespace
}  // namespace zelvar::sim
