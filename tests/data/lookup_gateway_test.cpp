// The look-up gateway on a real embedded database: work runs on its thread with its own
// connection and wakes the asker on the asker's thread; a look-up dropped before it runs is
// skipped and wakes nobody; a full queue or a stopped gateway refuses at once.

#include <QSemaphore>
#include <QThread>
#include <atomic>

#include "data/pc_prints.h"
#include "data_module_fixture.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

class LookupGatewayTest : public DataModuleTest {
  protected:
    void SetUp() override {
        ensureApp();
        DataModuleTest::SetUp();
    }
    // A look-up that holds the gateway's thread until `solta` is released.
    std::unique_ptr<PendingLookup> ocupar(LookupGateway& g) {
        return g.submit(
            [this](const QSqlDatabase&) {
                ocupado.release();
                solta.acquire();
                return true;
            },
            [] {});
    }
    QSemaphore ocupado;
    QSemaphore solta;
};

TEST_F(LookupGatewayTest, WorkRunsOnItsThreadWithItsConnectionAndWakesTheAsker) {
    LookupGateway g;
    g.start(dm->settings());
    EXPECT_FALSE(g.connection().isValid()) << "the connection is the gateway thread's alone";
    QThread* quem = nullptr;
    QString nome;
    bool acordado = false;
    QThread* acordadoEm = nullptr;
    auto pendente = g.submit(
        [&](const QSqlDatabase& db) {
            quem = QThread::currentThread();
            QSqlQuery q(g.connection());
            if (q.exec("SELECT NOME FROM PEDESTRES WHERE CODIGO = 10") && q.next())
                nome = q.value(0).toString();
            return db.isOpen();
        },
        [&] {
            acordado = true;
            acordadoEm = QThread::currentThread();
        });
    ASSERT_TRUE(pendente);
    ASSERT_TRUE(waitFor([&] { return acordado; }));
    EXPECT_TRUE(pendente->done());
    EXPECT_EQ(nome, QStringLiteral("José da Silva"));
    EXPECT_NE(quem, QThread::currentThread());
    EXPECT_EQ(acordadoEm, QThread::currentThread());
}

TEST_F(LookupGatewayTest, ALookUpDroppedBeforeItRunsIsSkippedAndWakesNobody) {
    LookupGateway g;
    g.start(dm->settings());
    auto primeiro = ocupar(g);
    ocupado.acquire();
    std::atomic<bool> rodou = false;
    bool acordado = false;
    auto largado = g.submit(
        [&](const QSqlDatabase&) {
            rodou = true;
            return true;
        },
        [&] { acordado = true; });
    ASSERT_TRUE(largado);
    largado.reset();
    std::atomic<bool> depois = false;
    ASSERT_TRUE(g.post([&](const QSqlDatabase&) {
        depois = true;
        return true;
    }));
    solta.release();
    ASSERT_TRUE(waitFor([&] { return depois.load(); }));
    settle();
    EXPECT_FALSE(rodou);
    EXPECT_FALSE(acordado);
}

TEST_F(LookupGatewayTest, AFullQueueAndAStoppedGatewayRefuseAtOnce) {
    LookupGateway g;
    EXPECT_EQ(g.submit([](const QSqlDatabase&) { return true; }, [] {}), nullptr);
    EXPECT_FALSE(g.post([](const QSqlDatabase&) { return true; }));

    g.start(dm->settings());
    auto primeiro = ocupar(g);
    ocupado.acquire();
    std::vector<std::unique_ptr<PendingLookup>> fila;
    for (int i = 0; i < LookupGateway::kMaxQueued; ++i)
        fila.push_back(g.submit([](const QSqlDatabase&) { return true; }, [] {}));
    EXPECT_TRUE(std::all_of(fila.begin(), fila.end(), [](const auto& p) { return p != nullptr; }));
    EXPECT_EQ(g.submit([](const QSqlDatabase&) { return true; }, [] {}), nullptr);
    // Given-up look-ups make room again.
    fila.pop_back();
    EXPECT_NE(g.submit([](const QSqlDatabase&) { return true; }, [] {}), nullptr);
    solta.release();
    g.stop();
    EXPECT_EQ(g.submit([](const QSqlDatabase&) { return true; }, [] {}), nullptr);
}

// The PC reader's prints written and deleted (commands 8 and 16) on the gateway, in order,
// never on the caller's connection.
TEST_F(LookupGatewayTest, PcPrintsAreWrittenAndDeletedOnTheGatewayInOrder) {
    LookupGateway g;
    g.start(dm->settings());
    PcPrintStore digitais([] { return QSqlDatabase(); });  // no connection of the caller's
    digitais.setGateway(&g);
    const auto noBanco = [&] {
        std::atomic<bool> feito = false;
        EXPECT_TRUE(g.post([&](const QSqlDatabase&) { return feito = true; }));
        EXPECT_TRUE(waitFor([&] { return feito.load(); }));
        QSqlQuery q(db.open());
        q.exec("SELECT COUNT(*) FROM PC_DIGITAIS WHERE CODPEDESTRE = 10");
        return q.next() ? q.value(0).toInt() : -1;
    };
    QString erro;
    EXPECT_TRUE(digitais.gravar(10, QStringLiteral("impressao-a"), &erro)) << erro.toStdString();
    EXPECT_TRUE(digitais.gravar(10, QStringLiteral("impressao-b"), &erro)) << erro.toStdString();
    EXPECT_EQ(noBanco(), 2);
    EXPECT_TRUE(digitais.excluir(10, &erro));
    EXPECT_EQ(noBanco(), 0);
    g.stop();
    EXPECT_FALSE(digitais.gravar(10, QStringLiteral("impressao-c"), &erro));
    EXPECT_FALSE(erro.isEmpty());
}

}  // namespace
}  // namespace zelvar::test
