// Decisions held for their person's stored tickets, alone: the database is a fake that
// records what was asked of it and answers when told.

#include <gtest/gtest.h>

#include <QStringList>

#include "common/clock.h"
#include "data/pending_records_hold.h"

namespace zelvar {
namespace {

// A decision the fake database answers when the test says so.
class FakeDecision final : public PendingDecision {
  public:
    explicit FakeDecision(std::shared_ptr<std::optional<DecisionAnswer>> answer)
        : answer_(std::move(answer)) {}
    std::optional<DecisionAnswer> answer() const override { return *answer_; }
    double deadline() const override { return 1e9; }
    void expire() override { ++expired; }
    int expired = 0;

  private:
    std::shared_ptr<std::optional<DecisionAnswer>> answer_;
};

class PendingRecordsHoldTest : public ::testing::Test {
  protected:
    DecisionRequest pedido(const char* cracha) {
        DecisionRequest r;
        r.entrada.cracha = QString::fromLatin1(cracha);
        return r;
    }
    // Asks `cracha`'s decision; the database answers it at once when `imediata`.
    std::unique_ptr<PendingDecision> perguntar(const char* cracha, bool imediata = false) {
        return hold.ask(
            pedido(cracha), 1.5,
            [this, imediata](const DecisionRequest& r, std::function<void()>) {
                perguntados << r.entrada.cracha;
                auto resposta = std::make_shared<std::optional<DecisionAnswer>>();
                if (imediata) *resposta = DecisionAnswer{};
                respostas << resposta;
                return std::make_unique<FakeDecision>(resposta);
            },
            [this, cracha] { acordados << QString::fromLatin1(cracha); });
    }

    ManualClock manual;
    ScopedClock scoped{manual};
    QStringList logs;
    PendingRecordsHold hold{QStringLiteral("Bilhetes off-line"),
                            [this](const QString& l) { logs << l; }};
    QStringList perguntados;
    QStringList acordados;
    QList<std::shared_ptr<std::optional<DecisionAnswer>>> respostas;
};

TEST_F(PendingRecordsHoldTest, APersonWithoutTicketsWaitingIsAskedAtOnce) {
    hold.journalled(QStringLiteral("0000000000001003"), 5);
    const auto d = perguntar("0000000000001001");
    EXPECT_EQ(perguntados, QStringList{"0000000000001001"});
    EXPECT_FALSE(hold.holding());
}

// The ticket's badge as the terminal stored it and the read's badge as the decision pads
// it are the same person.
TEST_F(PendingRecordsHoldTest, HeldUntilHerLastTicketIsInThenAsked) {
    hold.journalled(QStringLiteral("1003"), 3);
    hold.journalled(QStringLiteral("0000000000001003"), 7);
    const double asked = double(manual.tickMs()) / 1000.0;
    const auto d = perguntar("0000000000001003");
    EXPECT_TRUE(perguntados.isEmpty());
    EXPECT_TRUE(hold.holding());
    EXPECT_DOUBLE_EQ(d->deadline(), asked + 1.5);
    EXPECT_FALSE(d->answer());

    hold.settled(6);  // an earlier ticket of hers is in: not the last one
    EXPECT_TRUE(perguntados.isEmpty());
    hold.settled(7);
    EXPECT_EQ(perguntados, QStringList{"0000000000001003"});
    EXPECT_FALSE(hold.holding());
    EXPECT_FALSE(d->answer());
    DecisionAnswer recusa;
    recusa.resultado = 3;
    *respostas.at(0) = recusa;
    ASSERT_TRUE(d->answer());
    EXPECT_EQ(d->answer()->resultado, 3);

    // Her tickets are all in: the next read is asked at once.
    const auto next = perguntar("0000000000001003");
    EXPECT_EQ(perguntados.size(), 2);
}

// A decision the database answered the moment it was asked wakes its asker, who waits.
TEST_F(PendingRecordsHoldTest, AnAnswerGivenAtOnceAfterTheHoldWakesTheAsker) {
    hold.journalled(QStringLiteral("0000000000001003"), 2);
    const auto d = perguntar("0000000000001003", true);
    EXPECT_TRUE(acordados.isEmpty());
    hold.settled(2);
    EXPECT_EQ(acordados, QStringList{"0000000000001003"});
    EXPECT_TRUE(d->answer());
}

// Past its deadline the decision is given up: said in the log, never asked later.
TEST_F(PendingRecordsHoldTest, GivenUpBeforeTheTicketsAreInIsNeverAsked) {
    hold.journalled(QStringLiteral("0000000000001003"), 4);
    auto d = perguntar("0000000000001003");
    d->expire();
    EXPECT_EQ(logs.filter(QStringLiteral("crachá 0000000000001003")).size(), 1);
    d.reset();
    hold.settled(4);
    EXPECT_TRUE(perguntados.isEmpty());
    EXPECT_TRUE(acordados.isEmpty());

    // Dropped while held (the terminal went away): the same.
    hold.journalled(QStringLiteral("0000000000001003"), 9);
    perguntar("0000000000001003").reset();
    hold.settled(9);
    EXPECT_TRUE(perguntados.isEmpty());
}

}  // namespace
}  // namespace zelvar
