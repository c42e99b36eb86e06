/*
 * Checks a log whose lines are stamped, kept in a bounded list, announced by a signal, echoed to a
 * device and saved to disk as UTF-8. Tests that compare literal stamps install a manual clock
 * first, so the expected text is exact. Warnings and errors take a second route into the error log
 * file, which must first be enabled on the log. That file's folder is set through a free function
 * rather than on the log, so the test that sets it also clears it. An outside sink receives the
 * category and level beside the text.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "common/clock.h"
#include "common/error_log_file.h"
#include "common/event_log.h"
#include "common/log_categories.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(EventLog, LinesAreStampedKeptBoundedAndAnnounced) {
    ManualClock manual;
    ScopedClock scope(manual);
    manual.setNow(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 59)));

    // The bound is 3 and four lines are written, so exactly one has to be dropped.
    EventLog log(3);
    QStringList announced;
    QObject::connect(&log, &EventLog::linhaGravada,
                     [&announced](const QString& linha) { announced.append(linha); });
    QBuffer echo;
    echo.open(QIODevice::WriteOnly);
    log.setEco(&echo);

    const QStringList eventos{u"um"_s, u"dois"_s, u"três"_s, u"quatro"_s};
    for (const QString& e : eventos) {
        log.info(lcMachine(), e);
        // Moving the clock after each write gives the lines the stamps 07:05:59, 07:06:59,
        // 07:07:59 and 07:08:59, which shows which of them was dropped.
        manual.advanceSeconds(60);
    }
    // The oldest line, "um", made room for "quatro"; the rest keep their order.
    EXPECT_EQ(log.linhas(), (QStringList{u"[03/03/2026 - 07:06:59] INFO - dois"_s,
                                         u"[03/03/2026 - 07:07:59] INFO - três"_s,
                                         u"[03/03/2026 - 07:08:59] INFO - quatro"_s}));
    // The bound covers only the kept list: the signal and the echo still got all four lines, the
    // dropped one included.
    ASSERT_EQ(announced.size(), 4);
    EXPECT_EQ(announced.first(), u"[03/03/2026 - 07:05:59] INFO - um"_s);
    EXPECT_EQ(QString::fromUtf8(echo.data()),
              u"[03/03/2026 - 07:05:59] INFO - um\n[03/03/2026 - 07:06:59] INFO - dois\n"
              u"[03/03/2026 - 07:07:59] INFO - três\n[03/03/2026 - 07:08:59] INFO - quatro\n"_s);

    // After the echo is detached, "cinco" must not reach the buffer, so its count of line ends
    // stays at 4.
    log.setEco(nullptr);
    log.info(lcMachine(), u"cinco"_s);
    EXPECT_EQ(echo.data().count('\n'), 4);
}

TEST(EventLog, SaveReplacesTheFileAndReportsFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"log.txt"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // If salvar appended instead of replacing, this text would survive and the comparison with
        // linhas() below would fail.
        old.write("conteúdo antigo que é mais longo\n");
    }
    EventLog log;
    log.info(lcMachine(), u"Comunicação iniciada."_s);
    QString erro;
    ASSERT_TRUE(log.salvar(path, &erro)) << erro.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // UTF-8, as the screen shows it: "ç" and "ã" are two bytes each.
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("Comunica\xc3\xa7\xc3\xa3o iniciada."))
        << bytes.toHex(' ').toStdString();
    // No manual clock is installed here, so the expected content is built from the log's own
    // lines: joined by line ends, with one more after the last.
    EXPECT_EQ(QString::fromUtf8(bytes), log.linhas().join(u'\n') + u'\n');

    // The parent folders do not exist, so salvar has to return false and put a reason in erro.
    EXPECT_FALSE(log.salvar(dir.filePath(u"no/such/dir/log.txt"_s), &erro));
    EXPECT_FALSE(erro.isEmpty());
}

}  // namespace zelvar

namespace zelvar {

// Each line says its level on the screen; warnings and errors also reach the error log
// file, stamped to the millisecond, once the log writes it, and nothing else does.
TEST(EventLog, LevelsOnScreenAndWarningsAndErrorsInTheFile) {
    ManualClock manual;
    ScopedClock scope(manual);
    // The 250 ms tell the two formats apart: the screen line ends its stamp at 07:05:09, the file
    // entry at 07:05:09.250.
    manual.setNow(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 9, 250)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setPastaLogErro(dir.path());
    // Opens the file afresh on each call, so it sees what is on disk at that moment. A file that
    // does not exist reads as an empty string.
    const auto errorFile = [] {
        QFile file(arquivoLogErro());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    EventLog log;
    log.warning(lcMachine(), u"antes do arquivo"_s);  // the home is not the server's yet
    EXPECT_EQ(errorFile(), QString());

    log.setArquivoDeErros(true);
    struct Case {
        QtMsgType level;
        QString text;
        QString screen;
        bool inFile;
    };
    const Case cases[] = {
        {QtDebugMsg, u"trace: Vexa 1: A -> B"_s,
         u"[03/03/2026 - 07:05:09] DEPURAÇÃO - trace: Vexa 1: A -> B"_s, false},
        {QtInfoMsg, u"Comunicação iniciada."_s,
         u"[03/03/2026 - 07:05:09] INFO - Comunicação iniciada."_s, false},
        {QtWarningMsg, u"Vexa 3: fila cheia"_s,
         u"[03/03/2026 - 07:05:09] AVISO - Vexa 3: fila cheia"_s, true},
        {QtCriticalMsg, u"Erro ao importar acesso"_s,
         u"[03/03/2026 - 07:05:09] ERRO - Erro ao importar acesso"_s, true},
    };
    // Starts empty although a warning was already logged: enabling the file must not write earlier
    // lines to it afterwards.
    QString expectedFile;
    for (const Case& c : cases) {
        log.Gravalog(c.text, {"zelvar", c.level});
        EXPECT_EQ(log.linhas().last(), c.screen);
        // Only the warning and the critical case add an entry. The single comparison at the end
        // therefore also proves that debug and info left nothing in the file, and that the order
        // was kept.
        if (c.inFile)
            expectedFile +=
                u"[03/03/2026 - 07:05:09.250] "_s + levelName(c.level) + u" - "_s + c.text + u'\n';
    }
    // A component's sink carries the level too.
    const LogSink sink = log.sink(lcMachine());
    sink.error(u"Falha ao conectar ao banco de dados"_s);
    // Calling the sink directly, without naming a level, logs at info, so this line shows on the
    // screen but adds nothing to expectedFile.
    sink(u"Conectado ao banco de dados"_s);
    EXPECT_EQ(log.linhas().at(log.linhas().size() - 2),
              u"[03/03/2026 - 07:05:09] ERRO - Falha ao conectar ao banco de dados"_s);
    EXPECT_EQ(log.linhas().last(), u"[03/03/2026 - 07:05:09] INFO - Conectado ao banco de dados"_s);
    expectedFile += u"[03/03/2026 - 07:05:09.250] ERRO - Falha ao conectar ao banco de dados\n"_s;
    EXPECT_EQ(errorFile(), expectedFile);
    // Clears the folder setting, which outlives this test, before the temporary directory is
    // removed.
    setPastaLogErro(QString());
}

}  // namespace zelvar

namespace zelvar {

// The journal sees every line with the category and the level it was written with,
// whichever way it was written: the log's own calls or a component's sink.
TEST(EventLog, EveryLineReachesTheOutsideSinkWithItsCategoryAndLevel) {
    EventLog log;
    QList<QPair<QByteArray, QtMsgType>> vistos;
    log.setSink([&](const QString&, const EventLog::Origem& origem) {
        // The category is copied into a QByteArray so that the lists compare by text, not by
        // pointer.
        vistos.append({QByteArray(origem.categoria), origem.nivel});
    });
    log.info(lcMachine(), u"Vexa 1 em operação (polling)."_s);
    log.warning(lcData(), u"Erro ao gravar acesso offline no arquivo texto"_s);
    log.error(lcService(), u"Não foi possível abrir a porta de comunicação."_s);
    log.sink(lcData()).error(u"Erro ao gravar digital: falha"_s);
    log.sink(lcMachine())(u"Total de usuários: 3"_s);
    const QList<QPair<QByteArray, QtMsgType>> esperados{{"zelvar.machine", QtInfoMsg},
                                                        {"zelvar.data", QtWarningMsg},
                                                        {"zelvar.service", QtCriticalMsg},
                                                        {"zelvar.data", QtCriticalMsg},
                                                        {"zelvar.machine", QtInfoMsg}};
    EXPECT_EQ(vistos, esperados);
}

}  // namespace zelvar
