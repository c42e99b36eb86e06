/*
 * Checks the handler that takes Qt's own logging calls into the event log and, for warnings and
 * worse, into the error log file. The fixture puts a recording handler underneath, then installs
 * the one under test, so a message passed down the chain would be noticed. Two hard cases get
 * their own tests: a message raised while another is being written, and messages from another
 * thread, which reach the file at once but the event log only after delivery.
 */
#include "common/log_handler.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "common/clock.h"
#include "common/error_log_file.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "support/event_loop.h"

namespace zelvar {
namespace {

using namespace Qt::StringLiterals;

// The link's category lives in a higher layer; its name is all the handler looks at.
Q_LOGGING_CATEGORY(lcLinkHere, "zelvar.link")

TEST(LogLineText, NamesTheCategoryOnlyOutsideTheOperatorsOwn) {
    struct Case {
        const char* category;
        QString line;
    };
    // The machine and data categories, "default" and a null category add no prefix. Other
    // categories under "zelvar." lose that part, so "zelvar.link.frames" becomes "link.frames: ",
    // while a foreign one such as "qt.network.ssl" is shown whole.
    const Case cases[] = {
        {"zelvar.machine", u"Vexa 5: conectado"_s},
        {"zelvar.data", u"Vexa 5: conectado"_s},
        {"default", u"Vexa 5: conectado"_s},
        {nullptr, u"Vexa 5: conectado"_s},
        {"zelvar.link", u"link: Vexa 5: conectado"_s},
        {"zelvar.link.frames", u"link.frames: Vexa 5: conectado"_s},
        {"zelvar.trace", u"trace: Vexa 5: conectado"_s},
        {"qt.network.ssl", u"qt.network.ssl: Vexa 5: conectado"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logLineText(c.category, u"Vexa 5: conectado"_s), c.line)
            << (c.category ? c.category : "null");
}

// Messages the handler passes on to the one installed before it.
class PreviousHandler {
  public:
    PreviousHandler() {
        // The list is static and outlives each fixture, so what an earlier test left is cleared
        // here.
        messages().clear();
        // Qt takes a plain function pointer, so the lambda can capture nothing; that is why the
        // messages are held in a static list.
        saved_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { messages() << m; });
    }
    ~PreviousHandler() { qInstallMessageHandler(saved_); }
    static QStringList& messages() {
        static QStringList m;
        return m;
    }

  private:
    QtMessageHandler saved_ = nullptr;
};

class LogHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureApp();
        ASSERT_TRUE(dir.isValid());
        // The folder is set before the error file is enabled, so the entries go to the temporary
        // directory.
        setPastaLogErro(dir.path());
        manual.setNow(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 9)));
        installLogHandler(log);
        log.setArquivoDeErros(true);
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so no Qt message can reach a log that
        // is already gone. The destructor of previous, the first member made and so the last
        // destroyed, then restores the handler found at the start.
        removeLogHandler();
        setPastaLogErro(QString());
    }

    QString errorFile() const {
        QFile file(arquivoLogErro());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    PreviousHandler previous;  // made first, so the handler under test chains to it
    QTemporaryDir dir;
    ManualClock manual;
    ScopedClock scopedClock{manual};
    EventLog log;
};

TEST_F(LogHandlerTest, EveryCategoryReachesTheEventLogAndWarningsTheErrorFile) {
    qCInfo(lcMachine).noquote() << u"Vexa 5: Conectado"_s;
    qCInfo(lcLinkHere).noquote() << u"comunicação aberta na porta 3570"_s;
    qCWarning(lcData).noquote() << u"Não foi possível ler os terminais"_s;
    qCCritical(lcLinkHere).noquote() << u"Vexa 7 desconectado por falha"_s;
    qCDebug(lcTrace) << "off unless asked for";

    const QStringList expected = {
        u"[03/03/2026 - 07:05:09] INFO - Vexa 5: Conectado"_s,
        u"[03/03/2026 - 07:05:09] INFO - link: comunicação aberta na porta 3570"_s,
        u"[03/03/2026 - 07:05:09] AVISO - Não foi possível ler os terminais"_s,
        u"[03/03/2026 - 07:05:09] ERRO - link: Vexa 7 desconectado por falha"_s,
    };
    EXPECT_EQ(log.linhas(), expected);
    EXPECT_EQ(errorFile(),
              u"[03/03/2026 - 07:05:09.000] AVISO - Não foi possível ler os terminais\n"
              u"[03/03/2026 - 07:05:09.000] ERRO - link: Vexa 7 desconectado por falha\n"_s);
    // Messages the event log took are not passed on as well, so they are not reported twice.
    EXPECT_TRUE(PreviousHandler::messages().isEmpty());
}

TEST_F(LogHandlerTest, AMessageRaisedWhileWritingOneDoesNotComeBack) {
    // Whoever shows the log logs again: coming back, this would never end.
    int shown = 0;
    // The slot runs inside the write of "primeira", so its own warning arrives while the handler
    // is still busy. If that were logged too, the signal would fire again without end; instead
    // shown stays at 1 and neither the log nor the file holds "eco".
    QObject::connect(&log, &EventLog::linhaGravada, [&shown] {
        ++shown;
        qCWarning(lcMachine, "eco (expected on stderr)");
    });
    qCInfo(lcMachine, "primeira");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(log.linhas(), QStringList{u"[03/03/2026 - 07:05:09] INFO - primeira"_s});
    EXPECT_FALSE(errorFile().contains(u"eco"_s));
}

TEST_F(LogHandlerTest, MessagesOfOtherThreadsAreKept) {
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 1; i <= 3; ++i) qCWarning(lcData, "falha %d na outra thread", i);
    }));
    worker->start();
    // Waiting for the thread to end guarantees that all three warnings were issued. It runs no
    // events in this thread, so the lines for the event log are still queued.
    ASSERT_TRUE(worker->wait(5000));
    // On disk at once; in the event log once its thread delivers them, in order.
    EXPECT_TRUE(errorFile().contains(u"AVISO - falha 3 na outra thread"_s));
    // Hands over the queued lines without running an event loop in the test.
    deliverQueuedLogLines();
    const QStringList expected = {
        u"[03/03/2026 - 07:05:09] AVISO - falha 1 na outra thread"_s,
        u"[03/03/2026 - 07:05:09] AVISO - falha 2 na outra thread"_s,
        u"[03/03/2026 - 07:05:09] AVISO - falha 3 na outra thread"_s,
    };
    EXPECT_EQ(log.linhas(), expected);
}

}  // namespace
}  // namespace zelvar
