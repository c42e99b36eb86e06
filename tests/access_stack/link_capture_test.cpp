// A capture of a terminal's frames, written by the real server during a release on the
// demo site, read back by tshark with the Wireshark dissector of packaging/wireshark: what
// an installer sees when opening it.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "access_stack.h"

namespace zelvar::test {
namespace {

using namespace Qt::StringLiterals;
using D = sim::TerminalModel::Direction;

// One packet as the dissector shows it.
struct Packet {
    QString direction, type, command;
    int terminal = -1;
    qint64 counter = -1;  // the seal's; -1 when not sealed
};

QList<Packet> packets(const QString& verbose) {
    static const QRegularExpression field(
        u"^\\s+(Direction|Terminal|Type|Command|Seal counter): (.*)$"_s);
    QList<Packet> out;
    for (const QString& line : verbose.split(u'\n')) {
        if (line.startsWith(u"Frame "_s)) out.append(Packet{});
        const auto m = field.match(line);
        if (!m.hasMatch() || out.isEmpty()) continue;
        Packet& p = out.last();
        const QString value = m.captured(2).section(u" ("_s, 0, 0).trimmed();
        if (m.captured(1) == u"Direction"_s) p.direction = value;
        if (m.captured(1) == u"Terminal"_s) p.terminal = value.toInt();
        if (m.captured(1) == u"Type"_s) p.type = value;
        if (m.captured(1) == u"Command"_s) p.command = value;
        if (m.captured(1) == u"Seal counter"_s) p.counter = value.toLongLong();
    }
    return out;
}

TEST_F(AccessStack, ACaptureOfAReleaseReadsInWiresharkCommandByCommand) {
    const QString tshark = QStandardPaths::findExecutable(u"tshark"_s);
    if (tshark.isEmpty()) {
        if (qEnvironmentVariableIsSet("ZELVAR_REQUIRE_TSHARK"))
            FAIL() << "tshark is not installed (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << "tshark is not installed; scripts/install-deps.sh installs it";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"captures"_s);
    link.setCaptureTerminals(folder, *LinkTraceFilter::parse(u"2"_s));

    // Terminal 1 is online too, and not captured.
    iniciar({1, 2});
    ler(2, "1001");
    ASSERT_TRUE(esperaLiberacao(2));
    passar(2, D::Entry);
    ASSERT_TRUE(esperaFim(2, 1));
    link.FinishComm();  // the capture's files are closed with the communication

    const QStringList files = QDir(folder).entryList({u"vexa-2-*.pcap"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "only terminal 2 is captured";
    const QString file = QDir(folder).filePath(files[0]);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(QByteArray(kSiteKey))) << "the site key never in a capture";

    QProcess p;
    p.start(
        tshark,
        {u"-X"_s, u"lua_script:%1/packaging/wireshark/zelvar.lua"_s.arg(QLatin1String(kSourceDir)),
         u"-r"_s, file, u"-V"_s});
    ASSERT_TRUE(p.waitForFinished(60'000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(out.contains(u"Malformed"_s) || out.contains(u"Lua Error"_s)) << out.toStdString();

    const QList<Packet> all = packets(out);
    ASSERT_GE(all.size(), 4) << out.toStdString();
    // The capture starts with the terminal's hello and the server's welcome, unsealed.
    EXPECT_EQ(all[0].type, u"HELLO"_s);
    EXPECT_EQ(all[0].direction, u"terminal -> server"_s);
    EXPECT_EQ(all[1].type, u"WELCOME"_s);
    EXPECT_EQ(all[1].direction, u"server -> terminal"_s);
    // Every later frame sealed, counted from 1 in each direction without a gap: no frame
    // of the session is missing from the capture.
    qint64 next[2] = {1, 1};
    for (qsizetype i = 2; i < all.size(); ++i) {
        const int d = all[i].direction == u"server -> terminal"_s ? 0 : 1;
        EXPECT_EQ(all[i].counter, next[d]++) << "packet " << i + 1;
    }
    for (const Packet& pk : all) EXPECT_EQ(pk.terminal, 2);

    // The read, the standard message and the release with their acknowledgements, the
    // rotation and the standard message again, in order.
    QStringList seen;
    for (const Packet& pk : all) {
        if (pk.type != u"TICKET"_s && pk.command != u"CMD_MENSAGEM_PADRAO"_s &&
            pk.command != u"CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS"_s)
            continue;
        seen << ((pk.direction == u"server -> terminal"_s ? u"-> "_s : u"<- "_s) + pk.type + u' ' +
                 pk.command)
                    .trimmed();
    }
    const QStringList release = {
        u"<- TICKET"_s,
        u"-> COMMAND CMD_MENSAGEM_PADRAO"_s,
        u"<- ACK CMD_MENSAGEM_PADRAO"_s,
        u"-> COMMAND CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS"_s,
        u"<- ACK CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS"_s,
        u"<- TICKET"_s,
        u"-> COMMAND CMD_MENSAGEM_PADRAO"_s,
        u"<- ACK CMD_MENSAGEM_PADRAO"_s,
    };
    EXPECT_TRUE(seen.join(u'\n').endsWith(release.join(u'\n'))) << seen.join(u'\n').toStdString();
}

}  // namespace
}  // namespace zelvar::test
