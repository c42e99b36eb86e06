/*
 * Checks the frame trace in three stages: parsing the list of terminals to trace, turning one
 * frame into a line of text, and the lines a live server logs. The first two are plain tables
 * without a connection. The live tests capture the zelvar.link.frames category while two terminals
 * run the same exchange, and output needs both a terminal covered by the filter and the category
 * enabled for debug. The filter is set before the terminals connect, since the welcome is traced
 * as well.
 */
#include "link/link_trace.h"

#include <QLoggingCategory>

#include "link_fixture.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

using namespace Qt::StringLiterals;

TEST(LinkTraceFilter, ParsesNumbersAllAndNothing) {
    struct Case {
        QString text;
        bool valid;
        QList<int> covered;
        QList<int> notCovered;
    };
    // Commas, semicolons and blanks all separate numbers, and the words for everything are
    // accepted in capitals too. One bad entry rejects the whole text, as in "7,x", where the valid
    // 7 is not kept. An empty text is valid and covers nothing.
    const Case cases[] = {
        {u"7,12"_s, true, {7, 12}, {0, 1, 8, 70}},
        {u" 7 ; 12  3"_s, true, {3, 7, 12}, {1}},
        {u"all"_s, true, {0, 7, 99999}, {}},
        {u"TODOS"_s, true, {1, 2}, {}},
        {u""_s, true, {}, {0, 7}},
        {u"7,x"_s, false, {}, {}},
        {u"-1"_s, false, {}, {}},
        {u"7.5"_s, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto f = LinkTraceFilter::parse(c.text);
        ASSERT_EQ(f.has_value(), c.valid);
        if (!f) continue;
        // In a valid row an empty covered list therefore means an empty filter, not a forgotten
        // expectation.
        EXPECT_EQ(f->isEmpty(), c.covered.isEmpty());
        for (int n : c.covered) EXPECT_TRUE(f->covers(n)) << n;
        for (int n : c.notCovered) EXPECT_FALSE(f->covers(n)) << n;
    }
}

TEST(LinkTrace, DescribesEachFrameWithItsCommandAndBytes) {
    // The line reports the full length, 300, while the hex stops at kTraceMaxBytes, which is 300 -
    // 44 = 256, and ends in " ...".
    QByteArray longBlock(kTraceMaxBytes + 44, '\xab');
    const QString longHex = QString::fromLatin1(QByteArray(kTraceMaxBytes, '\xab').toHex(' '));
    struct Case {
        FrameDirection direction;
        WireFrame frame;
        QString line;
    };
    const auto to = FrameDirection::ToTerminal;
    const auto from = FrameDirection::FromTerminal;
    // The layout follows the frame type: a send shows its packet number, a receive the size it
    // asks for, and a ticket the word answer if it wants one. A command number without a name,
    // such as 3, is shown with a question mark. Payloads given as string literals must not contain
    // a zero byte, because QByteArray would end there.
    const Case cases[] = {
        {to,
         {kWireVersion, WireType::Command, 3,
          encodeCommand({CommandKind::Send, CMD::CMD_MENSAGEM_PADRAO, 1, 0, "\x01\x02\xff"})},
         u"Vexa 7 -> COMMAND #3 cmd 104 CMD_MENSAGEM_PADRAO send pkt 1 len 3: 01 02 ff"_s},
        {to,
         {kWireVersion, WireType::Command, 4,
          encodeCommand({CommandKind::Receive, CMD::CMD_RECEBER_HORARIOS_SEGUNDOS, 0, 6, {}})},
         u"Vexa 7 -> COMMAND #4 cmd 217 CMD_RECEBER_HORARIOS_SEGUNDOS receive 6 len 0"_s},
        {from,
         {kWireVersion, WireType::Data, 4, encodeReply({217, QByteArray::fromHex("0f0c1a")})},
         u"Vexa 7 <- DATA #4 cmd 217 CMD_RECEBER_HORARIOS_SEGUNDOS len 3: 0f 0c 1a"_s},
        {from,
         {kWireVersion, WireType::Nack, 5, encodeReply({3, {}})},
         u"Vexa 7 <- NACK #5 cmd 3 ? len 0"_s},
        {to,
         {kWireVersion, WireType::Command, 6,
          encodeCommand({CommandKind::Send, CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 0, 0, longBlock})},
         u"Vexa 7 -> COMMAND #6 cmd 136 CMD_ENVIAR_LISTA_VEXA_ACESSO send pkt 0 len 300: "_s +
             longHex + u" ..."_s},
        {from,
         {kWireVersion, WireType::Ticket, 2, encodeTicket({true, "\x01\x02"})},
         u"Vexa 7 <- TICKET #2 answer len 2: 01 02"_s},
        {to,
         {kWireVersion, WireType::TicketResponse, 2, QByteArray(1, char(CnsACK))},
         u"Vexa 7 -> TICKET_RESPONSE #2 len 1: 06"_s},
        {to, {kWireVersion, WireType::Welcome, 0, {}}, u"Vexa 7 -> WELCOME #0 len 0"_s},
        // A reply that does not decode is shown as it came.
        {from, {kWireVersion, WireType::Ack, 9, {}}, u"Vexa 7 <- ACK #9 malformed len 0"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(describeFrame(c.direction, 7, c.frame), c.line);
}

// Keeps the frame trace's messages, and nothing else, while it lives.
class FrameCapture {
  public:
    // Lines and the previous handler are static because Qt takes a plain function as handler. Two
    // captures alive together would share them, so a test keeps one at a time.
    FrameCapture() {
        lines().clear();
        previous() = qInstallMessageHandler(&FrameCapture::handle);
    }
    ~FrameCapture() { qInstallMessageHandler(previous()); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

  private:
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
    // Other categories go on to the previous handler, so warnings during a test remain visible.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        if (qstrcmp(context.category, "zelvar.link.frames") == 0)
            lines() << msg;
        else if (previous())
            previous()(type, context, msg);
    }
};

// Sets the logging rules for one scope. The destructor clears them and does not bring back rules
// set before, so these objects must not be nested.
class ScopedLogRules {
  public:
    explicit ScopedLogRules(const QString& rules) { QLoggingCategory::setFilterRules(rules); }
    ~ScopedLogRules() { QLoggingCategory::setFilterRules(QString()); }
};

class LinkTraceTest : public LinkTest {
  protected:
    // Two terminals online, each answering every command with an acknowledgement.
    void bringUpAndExchange() {
        // The handlers are connected after both sides report the terminal online, which is early
        // enough because the commands go out in the next loop.
        for (qint32 numero : {7, 12}) {
            TerminalEndpoint& t = onlineTerminal(numero);
            QObject::connect(&t, &TerminalEndpoint::commandReceived,
                             [&t](const LinkCommand& c) { t.ack(c); });
            QObject::connect(&t, &TerminalEndpoint::ticketAnswered, [this] { ++answered; });
        }
        for (qint32 numero : {7, 12}) {
            ASSERT_NE(server.SendData(numero, CMD::CMD_PING_ONLINE, {}, 0), 0);
            // Waiting here puts the acknowledgement ahead of the tickets, so the order of the
            // traced lines is fixed.
            ASSERT_TRUE(waitEvent(QStringLiteral("ack %1 26").arg(numero)));
        }
        // Each terminal numbers its own tickets, so both start at 1.
        for (auto& t : terminals) ASSERT_EQ(t->sendTicket("\x01\x02\x03", true), 1u);
        for (qint32 numero : {7, 12}) {
            ASSERT_TRUE(waitEvent(QStringLiteral("ticket %1 010203 1").arg(numero)));
            ASSERT_NE(server.SendResponse(numero, CnsACK), 0);
        }
        // Answers received by both terminals mean the last frame of the exchange has passed, and
        // the captured lines can be compared.
        ASSERT_TRUE(waitFor([&] { return answered == 2; }));
    }

    int answered = 0;
};

TEST_F(LinkTraceTest, PrintsTheFramesOfTheChosenTerminalOnly) {
    ScopedLogRules rules(u"zelvar.link.frames.debug=true"_s);
    FrameCapture capture;
    server.setTraceTerminals(*LinkTraceFilter::parse(u"7"_s));
    bringUpAndExchange();
    // Terminal 12 went through the same exchange and leaves no line. The list begins with the
    // welcome, so the challenge and the hello that come before it are not expected in the trace.
    const QStringList expected = {
        u"Vexa 7 -> WELCOME #0 len 0"_s,
        u"Vexa 7 -> COMMAND #1 cmd 26 CMD_PING_ONLINE send pkt 0 len 0"_s,
        u"Vexa 7 <- ACK #1 cmd 26 CMD_PING_ONLINE len 0"_s,
        u"Vexa 7 <- TICKET #1 answer len 3: 01 02 03"_s,
        u"Vexa 7 -> TICKET_RESPONSE #1 len 1: 06"_s,
    };
    EXPECT_EQ(FrameCapture::lines(), expected);
}

TEST_F(LinkTraceTest, PrintsNothingWhileTheCategoryIsOff) {
    FrameCapture capture;
    // The filter covers all terminals, but no rule enables the category. This also depends on the
    // previous test having cleared its rule.
    server.setTraceTerminals(LinkTraceFilter::all());
    bringUpAndExchange();
    EXPECT_TRUE(FrameCapture::lines().isEmpty()) << FrameCapture::lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace zelvar::test
