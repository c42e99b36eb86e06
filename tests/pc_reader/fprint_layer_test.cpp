// The libfprint layer alone, on libfprint's virtual reader: made-up fingers of different
// people must not be taken for one another, and the index decides who is known.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <future>

#include "enrolled_fingers.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

class FprintLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(pasta.isValid());
        socket = QDir(pasta.path()).filePath(QStringLiteral("leitor"));
    }
    void TearDown() override { qunsetenv(kVirtualReaderVariable); }

    void abrir() {
        qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
        leitor = std::make_unique<FprintLayer>([this](const QString& l) { linhas << l; });
        ASSERT_TRUE(leitor->start());
    }
    // The person (another touch than the enrolment's) on the reader; who it was found to be.
    std::optional<int> quem(int pessoa) {
        auto feito = std::async(std::launch::async, [&] {
            return layOnVirtualReader(socket, syntheticFinger(pessoa, 40 + pessoa), 3000);
        });
        EXPECT_TRUE(waitFor([&] { return leitor->fingerPresent(); }, 10000)) << pessoa;
        EXPECT_TRUE(feito.get());
        return leitor->identify(leitor->capture(0), 5);
    }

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
    const QString antes = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(socket).absolutePath()));
    QString erro;
    const bool pousou =
        layOnVirtualReader(QFileInfo(socket).fileName(), syntheticFinger(1, 41), 3000, &erro);
    QDir::setCurrent(antes);
    ASSERT_TRUE(pousou) << erro.toStdString();
    ASSERT_TRUE(waitFor([&] { return leitor->fingerPresent(); }, 10000));
    EXPECT_EQ(leitor->identify(leitor->capture(0), 5), std::optional<int>(7));
}

// A finger whose identification ends after the limit is never handed over to be released:
// the person may have gone, and the turnstile would open for whoever stands there.
TEST_F(FprintLayerTest, ALateIdentificationIsDroppedNotReleased) {
    fir(1);
    abrir();
    ASSERT_TRUE(leitor->addToIndex(fir(1), 7));
    leitor->setIdentificationLimitMs(0);
    ASSERT_TRUE(layOnVirtualReader(socket, syntheticFinger(1, 41), 3000));
    ASSERT_TRUE(waitFor([&] { return linhas.join('\n').contains("leitura descartada"); }, 10000))
        << linhas.join('\n').toStdString();
    EXPECT_FALSE(leitor->fingerPresent());
    leitor->setIdentificationLimitMs(FprintLayer::kLimiteIdentificacaoMs);
    EXPECT_EQ(quem(1), std::optional<int>(7));
}

}  // namespace
}  // namespace zelvar::test
