// The libfprint layer alone, on libfprint's virtual reader (its real I/O) with the clock
// moved by hand: made-up fingers of different people must not be taken for one another,
// the index decides who is known, the reader captures only within a window, a stale or
// late reading is dropped, an unplugged reader is found again, and failures and heat are
// said once per episode.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <future>

#include "common/clock.h"
#include "enrolled_fingers.h"
#include "support/event_loop.h"

#pragma push_macro("signals")
#undef signals
#include <fprint.h>
#pragma pop_macro("signals")

namespace zelvar::test {
namespace {

constexpr int kTerminal = 8;

class FprintLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(pasta.isValid());
        socket = QDir(pasta.path()).filePath(QStringLiteral("leitor"));
    }
    void TearDown() override {
        if (HasFailure())
            for (const QString& l : linhas) std::fprintf(stderr, "LOG %s\n", qPrintable(l));
        qunsetenv(kVirtualReaderVariable);
    }

    void abrir() {
        qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
        leitor = std::make_unique<FprintLayer>([this](const QString& l) { linhas << l; });
        ASSERT_TRUE(leitor->start());
    }
    // The terminal's window opens once the reader has rested; true once the reader
    // waits for a finger for it.
    bool janela() {
        relogio.advanceSeconds(FingerprintLayer::kDescansoSegundos);
        if (!leitor->canCapture()) return false;
        leitor->openWindow(kTerminal);
        return waitFor([&] { return leitor->readyForFinger(kTerminal); });
    }
    void fecharJanela() { leitor->closeWindow(kTerminal); }
    bool lido(int boundMs = 10000) {
        return waitFor([&] { return leitor->fingerPresent(kTerminal); }, boundMs);
    }
    // The person (another touch than the enrolment's) on the reader, within a window; who
    // it was found to be.
    std::optional<int> quem(int pessoa) {
        EXPECT_TRUE(janela());
        EXPECT_TRUE(layOnVirtualReader(socket, syntheticFinger(pessoa, 40 + pessoa), 3000));
        EXPECT_TRUE(lido()) << pessoa;
        const auto quem = leitor->identify(leitor->capture(kTerminal), 5);
        fecharJanela();
        return quem;
    }
    int contar(const QString& texto) const {
        return int(std::count_if(linhas.begin(), linhas.end(),
                                 [&](const QString& l) { return l.contains(texto); }));
    }
    bool logou(const QString& texto) {
        return waitFor([&] { return contar(texto) > 0; }, 10000);
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    QTemporaryDir pasta;
    QString socket;
    QStringList linhas;
    std::unique_ptr<FprintLayer> leitor;
};

TEST_F(FprintLayerTest, EachPersonIsFoundAsThemselvesAndStrangersAsNobody) {
    const QList<int> cadastrados = {1, 2, 3, 4, 5, 6};
    for (int p : cadastrados) fir(p);  // enrolled before the reader under test opens
    abrir();
    for (int p : cadastrados) ASSERT_TRUE(leitor->addToIndex(fir(p), p * 10));
    for (int p : cadastrados) EXPECT_EQ(quem(p), std::optional<int>(p * 10)) << "person " << p;
    for (int p : {20, 21, 22}) EXPECT_EQ(quem(p), std::nullopt) << "stranger " << p;
}

// A stranger released is a turnstile opened for the wrong person: no touch of anybody
// else may be taken for an enrolled person, nor one enrolled person for another. The
// strangers' touches include those the reader's soak run lays (person 7, odd touches from
// 101), and every enrolled person is found on touches the enrolment never saw.
TEST_F(FprintLayerTest, NoTouchOfAnotherPersonIsTakenForAnEnrolledOne) {
    const QList<int> cadastrados = {1, 2, 3, 4, 5, 6};
    for (int p : cadastrados) fir(p);
    abrir();
    for (int p : cadastrados) ASSERT_TRUE(leitor->addToIndex(fir(p), p * 10));
    QStringList errados;
    auto tocar = [&](int pessoa, int toque) {
        EXPECT_TRUE(janela());
        EXPECT_TRUE(layOnVirtualReader(socket, syntheticFinger(pessoa, toque), 3000));
        EXPECT_TRUE(lido()) << pessoa << " touch " << toque;
        const auto achado = leitor->identify(leitor->capture(kTerminal), 5);
        fecharJanela();
        const std::optional<int> certo =
            cadastrados.contains(pessoa) ? std::optional<int>(pessoa * 10) : std::nullopt;
        if (achado != certo)
            errados << QStringLiteral("person %1 touch %2 found as %3")
                           .arg(pessoa)
                           .arg(toque)
                           .arg(achado ? QString::number(*achado) : QStringLiteral("nobody"));
    };
    for (int toque = 101; toque <= 199; toque += 2) tocar(7, toque);
    for (int pessoa = 20; pessoa < 40; ++pessoa)
        for (int toque = 101; toque <= 103; ++toque) tocar(pessoa, toque);
    for (int p : cadastrados)
        for (int toque = 100; toque <= 104; ++toque) tocar(p, toque);
    EXPECT_TRUE(errados.isEmpty()) << errados.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FprintLayerTest, TheIndexDecidesWhoIsKnown) {
    fir(1);
    abrir();
    EXPECT_EQ(quem(1), std::nullopt) << "an empty index knows nobody";
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    EXPECT_EQ(quem(1), std::optional<int>(7));
    EXPECT_TRUE(leitor->removeFromIndex(7));
    EXPECT_FALSE(leitor->removeFromIndex(7));
    EXPECT_EQ(quem(1), std::nullopt);
    for (const char* lixo : {"", "nao-e-base64!", "AAAA", "bm9wZSBub3BlIG5vcGUgbm9wZQ=="})
        EXPECT_FALSE(leitor->addToIndex(QString::fromLatin1(lixo), 3)) << lixo;
    // A print cut short (libfprint itself would end the process on it), with or without
    // its digest.
    const QString inteira = fir(1);
    EXPECT_FALSE(leitor->addToIndex(inteira.left(400), 3));
    EXPECT_FALSE(leitor->addToIndex(inteira.left(400) + inteira.mid(inteira.lastIndexOf('.')), 3));
    EXPECT_EQ(leitor->indexSize(), 0);
    // The terminals' templates have no libfprint form: said, not faked.
    EXPECT_TRUE(leitor->firFromTemplates("a", "b", MinutiaeForm::MINCONV_TYPE_MDB01_HV).isEmpty());
    EXPECT_FALSE(leitor->convertTemplate("a", MinutiaeForm::MINCONV_TYPE_MDB01_HV,
                                         MinutiaeForm::MINCONV_TYPE_MDB10_LV));
}

// The demo's instructions name the reader's socket relative to the working folder.
TEST_F(FprintLayerTest, AFingerReachesTheReaderByARelativePath) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    ASSERT_TRUE(janela());
    const QString antes = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(socket).absolutePath()));
    QString erro;
    const bool pousou =
        layOnVirtualReader(QFileInfo(socket).fileName(), syntheticFinger(1, 41), 3000, &erro);
    QDir::setCurrent(antes);
    ASSERT_TRUE(pousou) << erro.toStdString();
    ASSERT_TRUE(lido());
    EXPECT_EQ(leitor->identify(leitor->capture(kTerminal), 5), std::optional<int>(7));
}

// Without a window the reader captures nothing (it rests); a finger laid then waits in
// the virtual reader and is read at once when a window opens: it was not laid within that
// window, so it is dropped with a log line, and the window goes on to read the next one.
TEST_F(FprintLayerTest, CapturesOnlyWithinAWindowAndDropsAFingerLaidBefore) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(1, 41), 3000));
    settle();
    relogio.advanceSeconds(30);
    leitor->service();
    settle();
    EXPECT_EQ(leitor->capturesStarted(), 0) << "no window, no capture";
    EXPECT_FALSE(leitor->fingerPresent(kTerminal));

    leitor->openWindow(kTerminal);
    ASSERT_TRUE(logou(QStringLiteral("já estava no leitor"))) << linhas.join('\n').toStdString();
    EXPECT_FALSE(leitor->fingerPresent(kTerminal));
    // The window reads on: a finger laid in it is the terminal's.
    ASSERT_TRUE(waitFor([&] { return leitor->readyForFinger(kTerminal); }));
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(1, 42), 3000));
    ASSERT_TRUE(lido());
    EXPECT_EQ(leitor->identify(leitor->capture(kTerminal), 5), std::optional<int>(7));
    fecharJanela();

    // While one wait goes on (a window, the rest, the next window), a finger laid during
    // the rest is read at the start of the next window and is that wait's.
    ASSERT_TRUE(janela());
    relogio.advanceSeconds(FingerprintLayer::kJanelaSegundos);
    fecharJanela();
    EXPECT_FALSE(leitor->canCapture()) << "resting";
    const int antes = leitor->capturesStarted();
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(1, 43), 3000));
    settle();
    EXPECT_EQ(leitor->capturesStarted(), antes) << "resting: no capture";
    relogio.advanceSeconds(FingerprintLayer::kDescansoSegundos);
    ASSERT_TRUE(leitor->canCapture());
    leitor->openWindow(kTerminal);
    ASSERT_TRUE(lido());
    EXPECT_EQ(leitor->identify(leitor->capture(kTerminal), 5), std::optional<int>(7));
    fecharJanela();
    EXPECT_EQ(contar(QStringLiteral("já estava no leitor")), 1);
}

// A reading whose window closed while the finger was being identified (a large index
// takes seconds) arrives late: dropped with a log line, never handed over.
TEST_F(FprintLayerTest, AReadingAfterItsWindowClosedIsDropped) {
    fir(1);
    abrir();
    // 400 prints: a stranger's finger is compared with every one (a second or so).
    for (int i = 1; i <= 400; ++i) ASSERT_TRUE(leitor->addToIndex(fir(1), i));
    ASSERT_TRUE(janela());
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(30, 1), 3000));
    ASSERT_TRUE(waitFor([&] { return leitor->fingerOnReader(kTerminal); }, 10000));
    fecharJanela();
    ASSERT_TRUE(logou(QStringLiteral("depois que o terminal deixou de esperar")))
        << linhas.join('\n').toStdString();
    EXPECT_FALSE(leitor->fingerPresent(kTerminal));
    ASSERT_TRUE(janela());
    EXPECT_FALSE(leitor->fingerPresent(kTerminal)) << "nor in the next window";
}

// A finger whose identification ends after the limit is never handed over to be released:
// the person may have gone, and the turnstile would open for whoever stands there.
TEST_F(FprintLayerTest, ALateIdentificationIsDroppedNotReleased) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    leitor->setIdentificationLimitMs(0);
    ASSERT_TRUE(janela());
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(1, 41), 3000));
    ASSERT_TRUE(logou(QStringLiteral("leitura descartada"))) << linhas.join('\n').toStdString();
    EXPECT_FALSE(leitor->fingerPresent(kTerminal));
    fecharJanela();
    leitor->setIdentificationLimitMs(FprintLayer::kLimiteIdentificacaoMs);
    EXPECT_EQ(quem(1), std::optional<int>(7));
}

// The virtual reader's socket removed (the reader unplugged): said once, and the reader
// is found again without a restart, within 5 s of the clock; a finger is read after it.
TEST_F(FprintLayerTest, AnUnpluggedReaderIsFoundAgain) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    ASSERT_TRUE(QFile::remove(socket));
    const double desde = double(clock().tickMs()) / 1000;
    relogio.advanceSeconds(FprintLayer::kVigiaSegundos);
    leitor->service();
    EXPECT_FALSE(leitor->firstReaderName()) << "gone";
    EXPECT_FALSE(leitor->canCapture());
    EXPECT_EQ(contar(QStringLiteral("Tatu USB desconectado.")), 1);
    // Looked for again every second (of the clock): found at the first look.
    relogio.advanceSeconds(FprintLayer::kProcuraSegundos);
    ASSERT_TRUE(waitFor([&] {
        leitor->service();
        return leitor->firstReaderName().has_value();
    }));
    EXPECT_LE(double(clock().tickMs()) / 1000 - desde, 5.0);
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the reader listens again";
    EXPECT_EQ(contar(QStringLiteral("Tatu USB conectado de novo: ")), 1)
        << linhas.join('\n').toStdString();
    EXPECT_EQ(quem(1), std::optional<int>(7));

    // Gone for longer (nothing can listen at the socket's place for a while): every look
    // that fails is counted, not logged; the line that says it is back has the count.
    ASSERT_TRUE(QFile::remove(socket));
    ASSERT_TRUE(QDir().mkdir(socket));
    relogio.advanceSeconds(FprintLayer::kVigiaSegundos);
    leitor->service();
    for (int i = 0; i < 4; ++i) {
        relogio.advanceSeconds(FprintLayer::kProcuraSegundos);
        waitFor(
            [&] {
                leitor->service();
                return false;
            },
            200);
    }
    EXPECT_FALSE(leitor->firstReaderName());
    ASSERT_TRUE(QDir().rmdir(socket));
    relogio.advanceSeconds(FprintLayer::kProcuraSegundos);
    ASSERT_TRUE(waitFor([&] {
        leitor->service();
        return leitor->firstReaderName().has_value();
    }));
    EXPECT_EQ(contar(QStringLiteral("Tatu USB desconectado.")), 2)
        << linhas.join('\n').toStdString();
    EXPECT_EQ(contar(QStringLiteral("Tatu USB conectado de novo: ")), 2);
    EXPECT_TRUE(linhas.last().contains(QStringLiteral(" vezes em ")))
        << linhas.last().toStdString();
    EXPECT_EQ(quem(1), std::optional<int>(7));
}

// A reader that keeps failing says so once, and once more with the count when it reads
// again; it is tried once per window, not in a loop.
TEST_F(FprintLayerTest, FailuresAreLoggedOncePerEpisodeWithACount) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    const int vezes = 12;
    for (int i = 0; i < vezes; ++i) {
        ASSERT_TRUE(sendToVirtualReader(socket, kVirtualReaderError, FP_DEVICE_ERROR_PROTO));
        relogio.advanceSeconds(FingerprintLayer::kDescansoSegundos);
        ASSERT_TRUE(leitor->canCapture());
        leitor->openWindow(kTerminal);
        ASSERT_TRUE(waitFor([&] { return leitor->failureCount() == i + 1; }));
        settle();  // nothing more comes of this window: no second try
        relogio.advanceSeconds(FingerprintLayer::kJanelaSegundos);
        fecharJanela();
    }
    EXPECT_EQ(contar(QStringLiteral("Erro no leitor biométrico")), 1)
        << linhas.join('\n').toStdString();
    EXPECT_LE(leitor->capturesStarted(), vezes + 1) << "one try per window";
    EXPECT_EQ(quem(1), std::optional<int>(7));
    ASSERT_EQ(contar(QStringLiteral("Leitor biométrico voltou a ler")), 1)
        << linhas.join('\n').toStdString();
    const QString fim = *std::find_if(linhas.begin(), linhas.end(), [](const QString& l) {
        return l.contains(QStringLiteral("Leitor biométrico voltou a ler"));
    });
    EXPECT_TRUE(fim.contains(QStringLiteral("%1 vezes em").arg(vezes))) << fim.toStdString();
}

// libfprint's device too hot: said once, no capture while it cools, and once more when
// libfprint says it may work again.
TEST_F(FprintLayerTest, AHotReaderRestsUntilItCools) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    ASSERT_TRUE(sendToVirtualReader(socket, kVirtualReaderError, FP_DEVICE_ERROR_TOO_HOT));
    relogio.advanceSeconds(FingerprintLayer::kDescansoSegundos);
    leitor->openWindow(kTerminal);
    ASSERT_TRUE(waitFor([&] { return leitor->coolingDown(); }));
    EXPECT_FALSE(leitor->canCapture());
    EXPECT_EQ(contar(QStringLiteral("em repouso até esfriar")), 1);
    fecharJanela();
    const int antes = leitor->capturesStarted();
    // The virtual reader's own model is not hot: asked again, it lets the reader work.
    relogio.advanceSeconds(FprintLayer::kTemperaturaSegundos);
    leitor->service();
    ASSERT_TRUE(waitFor([&] { return !leitor->coolingDown(); }));
    EXPECT_EQ(leitor->capturesStarted(), antes) << "nothing captured while cooling";
    EXPECT_EQ(contar(QStringLiteral("esfriou")), 1);
    EXPECT_EQ(quem(1), std::optional<int>(7));
}

}  // namespace
}  // namespace zelvar::test
