/*
 * Checks that the link capture writes pcap files a strict reader accepts, keeps them within their
 * size and count bounds, and stops with a single log line when its folder fails. The capture tests
 * configure a LinkCapture on a temporary folder, record numbered frames from frameOf() and close
 * it before reading files back through readPcap(), while LinkLines gathers the link's log. A last
 * test compares the server's command names with the table in the Wireshark dissector.
 */
#include "link/link_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "protocol/command_names.h"
#include "support/paths.h"

namespace zelvar::test {
namespace {

using namespace Qt::StringLiterals;

struct Record {
    quint32 seconds = 0, micros = 0;
    int direction = -1;
    qint32 numero = -1;
    QByteArray frame;
};

// A pcap file as a reader takes it: its header checked, then each record whole.
std::optional<QList<Record>> readPcap(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray b = f.readAll();
    // A little-endian pcap 2.4 header takes 24 bytes, and this magic means times in microseconds;
    // the link type at byte 20 must be 147, one of those pcap leaves to private use.
    if (b.size() < 24 || qFromLittleEndian<quint32>(b.constData()) != 0xa1b2c3d4u ||
        qFromLittleEndian<quint16>(b.constData() + 4) != 2 ||
        qFromLittleEndian<quint16>(b.constData() + 6) != 4 ||
        qFromLittleEndian<quint32>(b.constData() + 20) != 147u)
        return std::nullopt;
    QList<Record> out;
    // A cut-off tail gives nullopt and not a shorter list, so a damaged file cannot pass for one
    // with fewer records; a bare header gives an empty list.
    for (qsizetype at = 24; at < b.size();) {
        if (b.size() - at < 16) return std::nullopt;
        Record r;
        r.seconds = qFromLittleEndian<quint32>(b.constData() + at);
        r.micros = qFromLittleEndian<quint32>(b.constData() + at + 4);
        const quint32 incl = qFromLittleEndian<quint32>(b.constData() + at + 8);
        const quint32 orig = qFromLittleEndian<quint32>(b.constData() + at + 12);
        // Five bytes go before each frame: the direction, then the terminal number, high byte
        // first. For a first record at 24 with incl 45, the direction is at 40, the number at 41
        // to 44 and the 40 frame bytes start at 45. Checking incl first keeps these reads inside
        // the buffer.
        if (incl != orig || incl < 5 || b.size() - at - 16 < qsizetype(incl) ||
            r.micros >= 1'000'000)
            return std::nullopt;
        r.direction = quint8(b.at(at + 16));
        r.numero = qFromBigEndian<qint32>(b.constData() + at + 17);
        r.frame = b.mid(at + 21, incl - 5);
        out.append(r);
        at += 16 + incl;
    }
    return out;
}

// Keeps the link's lines (not the frame trace's) while it lives.
class LinkLines {
  public:
    // Qt takes a plain function as handler, so the state is static. Only one instance may live at
    // a time: a second would save handle() as the previous handler, and a line of another category
    // would then make it call itself without end.
    LinkLines() {
        lines().clear();
        previous() = qInstallMessageHandler(&LinkLines::handle);
    }
    ~LinkLines() { qInstallMessageHandler(previous()); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

  private:
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        if (qstrcmp(context.category, "zelvar.link") == 0)
            lines() << msg;
        else if (previous())
            previous()(type, context, msg);
    }
};

// The number makes frames distinct, and the fixed 40-byte payload gives them all one size, which
// the size-bound test counts on.
QByteArray frameOf(int i) {
    return encodeFrame({2, WireType::Command, quint32(i), QByteArray(40, char(i))});
}

TEST(LinkCapture, WritesEachFrameWithItsDirectionAndTerminalAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"captures"_s);
    LinkCapture capture;
    capture.configure(folder, *LinkTraceFilter::parse(u"7"_s));
    LinkLines log;
    EXPECT_FALSE(capture.covers(12));
    capture.record(FrameDirection::ToTerminal, 7, frameOf(1));
    capture.record(FrameDirection::FromTerminal, 12, frameOf(2));  // not chosen
    capture.record(FrameDirection::FromTerminal, 7, frameOf(3));
    capture.closeAll();

    const QStringList files = QDir(folder).entryList(QDir::Files);
    // One file also means that terminal 12, which the filter leaves out, got none.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(u"vexa-7-"_s) && files[0].endsWith(u".pcap"_s))
        << files[0].toStdString();
    const auto records = readPcap(QDir(folder).filePath(files[0]));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ((*records)[0].direction, 0);
    EXPECT_EQ((*records)[1].direction, 1);
    EXPECT_EQ((*records)[0].numero, 7);
    EXPECT_EQ((*records)[1].numero, 7);
    EXPECT_EQ((*records)[0].frame, frameOf(1));
    EXPECT_EQ((*records)[1].frame, frameOf(3));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QDir(folder).filePath(files[0])))
        << log.lines()[0].toStdString();
}

// Earlier runs' files count: a restart does not add another full set to the folder.
TEST(LinkCapture, TheBoundHoldsAcrossRuns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two more than the bound, numbered with two digits so that names sort by age; the file of
    // this run makes three to remove.
    for (int i = 0; i < kCaptureFilesKept + 2; ++i) {
        QFile antigo(dir.filePath(u"vexa-7-20260101-0000%1.pcap"_s.arg(i, 2, 10, QChar(u'0'))));
        ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    }
    // Terminal 17 ends in the same digit, so a removal that matched names loosely would take this
    // file too.
    QFile outro(dir.filePath(u"vexa-17-20260101-000000.pcap"_s));  // another terminal's
    ASSERT_TRUE(outro.open(QIODevice::WriteOnly));
    outro.close();
    LinkCapture capture;
    capture.configure(dir.path(), LinkTraceFilter::all());
    LinkLines log;
    capture.record(FrameDirection::ToTerminal, 7, frameOf(1));
    capture.closeAll();
    EXPECT_EQ(QDir(dir.path()).entryList({u"vexa-7-*.pcap"_s}, QDir::Files).size(),
              kCaptureFilesKept);
    EXPECT_TRUE(outro.exists());
    EXPECT_EQ(capture.files(7).size(), kCaptureFilesKept);
    EXPECT_TRUE(capture.files(7).last().endsWith(u".pcap"_s));
}

TEST(LinkCapture, AFullFileIsFollowedByANewOneAndOnlyTheNewestAreKept) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A record is 16 bytes of pcap header, 5 of direction and terminal, then the frame. A third
    // one would pass the bound below, so it opens the next file.
    const qint64 record = 16 + 5 + frameOf(0).size();
    const qint64 bound = 24 + 2 * record;  // two records a file
    LinkCapture capture;
    capture.configure(dir.path(), LinkTraceFilter::all(), bound);
    LinkLines log;
    const int frames = 2 * (kCaptureFilesKept + 3);
    for (int i = 0; i < frames; ++i) capture.record(FrameDirection::ToTerminal, 7, frameOf(i));
    capture.closeAll();

    const QStringList kept = capture.files(7);
    ASSERT_EQ(kept.size(), kCaptureFilesKept);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), kCaptureFilesKept)
        << "older files are removed";
    QList<QByteArray> seen;
    for (const QString& path : kept) {
        EXPECT_LE(QFile(path).size(), bound);
        const auto records = readPcap(path);
        ASSERT_TRUE(records) << path.toStdString();
        EXPECT_EQ(records->size(), 2);
        for (const Record& r : *records) seen.append(r.frame);
    }
    // The newest frames, in order, none lost between files.
    QList<QByteArray> expected;
    // Three files more than the bound were written, so the three oldest and their six frames are
    // gone and the first expected is frameOf(6). The comparison also needs files() to list the
    // oldest first.
    for (int i = frames - 2 * kCaptureFilesKept; i < frames; ++i) expected.append(frameOf(i));
    EXPECT_EQ(seen, expected);
    // The start, then one line per full file.
    EXPECT_EQ(log.lines().size(), 1 + (frames / 2 - 1));
}

TEST(LinkCapture, AFolderThatCannotBeWrittenStopsTheCaptureWithOneLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder under a plain file can never be created, whoever runs the test.
    QFile plain(dir.filePath(u"plain"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    LinkCapture capture;
    capture.configure(dir.filePath(u"plain/captures"_s), LinkTraceFilter::all());
    LinkLines log;
    // Five frames but one line: the first failure stops the capture, and the rest are dropped in
    // silence.
    for (int i = 0; i < 5; ++i) capture.record(FrameDirection::FromTerminal, 7, frameOf(i));
    capture.flush();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(u"Captura do Vexa 7 parada"_s))
        << log.lines()[0].toStdString();

    // Configured again (to a folder that works), it starts again.
    capture.configure(dir.filePath(u"ok"_s), LinkTraceFilter::all());
    capture.record(FrameDirection::FromTerminal, 7, frameOf(9));
    capture.closeAll();
    ASSERT_EQ(capture.files(7).size(), 1);
    const auto records = readPcap(capture.files(7)[0]);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 1);
}

// The dissector names the command bytes from its own table: every name the server's
// traces use must be there, with its byte.
TEST(LinkCapture, TheDissectorNamesEveryCommandAsTheServerDoes) {
    QFile lua(u"%1/packaging/wireshark/zelvar.lua"_s.arg(QLatin1String(kSourceDir)));
    ASSERT_TRUE(lua.open(QIODevice::ReadOnly));
    const QByteArray text = lua.readAll();
    int named = 0;
    for (int b = 0; b < 256; ++b) {
        const char* nome = nomeComando(quint8(b));
        if (!nome) continue;
        ++named;
        // Matched as exact text, so the spacing, quotes and trailing comma of the Lua table must
        // keep this form.
        const QByteArray entry = "[" + QByteArray::number(b) + "] = \"" + nome + "\",";
        EXPECT_TRUE(text.contains(entry)) << entry.toStdString();
    }
    // Guards against a pass with few or no names compared.
    EXPECT_GT(named, 40);
}

}  // namespace
}  // namespace zelvar::test
