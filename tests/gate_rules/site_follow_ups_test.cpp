// The follow-up reads of a decision on the look-up gateway of a real embedded demo
// database, and what they give without it: the standard lines, nobody selected, and the
// Orvalo question decided by the site's own ORVANE_ACAO as last read.

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "access/site_follow_ups.h"
#include "common/clock.h"
#include "data/database_settings.h"
#include "data/lookup_gateway.h"
#include "support/event_loop.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

class SiteFollowUpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec("UPDATE CONFIGURACOESGERAIS SET ORVANE_ACAO = 'B'"));
        db.open().close();
        settings.location = parseDatabaseLocation(db.path());
        gateway.start(settings);
    }

    FollowUpRequest pedido(const char* cracha, int pessoa, int veiculo, int terminal) {
        FollowUpRequest r;
        r.badge = QString::fromLatin1(cracha).rightJustified(16, u'0');
        r.personCode = pessoa;
        r.vehicleCode = veiculo;
        r.direction = QStringLiteral("E");
        r.terminal = terminal;
        r.askExternal = veiculo > 0;
        r.drawInspection = true;
        r.personalMessage = true;
        return r;
    }
    std::optional<FollowUpAnswer> responder(const FollowUpRequest& r) {
        bool acordado = false;
        std::unique_ptr<PendingFollowUp> p = seguimentos.ask(r, [&] { acordado = true; });
        if (!p) return std::nullopt;
        if (!p->answer()) {
            EXPECT_TRUE(waitFor([&] { return acordado; }));
        }
        return p->answer();
    }
    static ExternalQuery::Estado orvalo(const FollowUpAnswer& a) {
        return a.externalQuery ? a.externalQuery([] {})->resposta(0)
                               : ExternalQuery::Estado::Permitido;
    }

    ManualClock manual;
    ScopedClock scoped{manual};
    TestDatabase db{TestDatabase::Content::Demo};
    DatabaseSettings settings;
    LookupGateway gateway;
    QStringList logs;
    SiteFollowUps seguimentos{gateway, [this](const QString& l) { logs << l; }, 5};
};

TEST_F(SiteFollowUpsTest, ReadOnTheGatewayThenAnsweredWithoutItAsTheRulesGoWithoutTheDatabase) {
    // The settings are read again at the start of communication, on the gateway.
    ASSERT_TRUE(seguimentos.externalAuthorization().recarregar(nullptr));
    ASSERT_TRUE(seguimentos.inspection().recarregar(nullptr));
    // Ana: her personal message; terminal 2 draws nobody.
    std::optional<FollowUpAnswer> ana = responder(pedido("1001", 1, 0, 2));
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->message, QStringLiteral("BOM DIA         ANA             "));
    EXPECT_FALSE(ana->inspection);
    // Iara at terminal 1, always searched: selected, a row to write.
    std::optional<FollowUpAnswer> iara = responder(pedido("1009", 9, 0, 1));
    ASSERT_TRUE(iara);
    EXPECT_TRUE(iara->inspection);
    EXPECT_TRUE(iara->newSelection);
    // The inspection steps on the loop see the signals as the gateway read them.
    EXPECT_EQ(seguimentos.inspection().sinaisRevista().bips, 3);
    EXPECT_TRUE(seguimentos.inspection().sinaisRevista().rele1);

    // The gateway gone (a database that does not answer in time gives the same): a
    // question for Lucas and his vehicle is decided by ORVANE_ACAO 'B' as read before, and
    // the loop says so once for the episode.
    gateway.stop();
    const FollowUpRequest lucas = pedido("1012", 12, 1, 1);
    EXPECT_EQ(seguimentos.ask(lucas, [] {}), nullptr);
    const FollowUpAnswer sem = seguimentos.withoutDatabase(lucas);
    EXPECT_FALSE(sem.inspection);
    EXPECT_TRUE(sem.message.isEmpty());
    EXPECT_EQ(orvalo(sem), ExternalQuery::Estado::Recusado);
    seguimentos.withoutDatabase(lucas);
    EXPECT_EQ(logs.filter(QStringLiteral("não respondeu a tempo")).size(), 1);

    // Ana again: today's messages are at hand, so her follow-up needs no database at all.
    std::unique_ptr<PendingFollowUp> deNovo = seguimentos.ask(pedido("1001", 1, 0, 2), [] {});
    ASSERT_TRUE(deNovo);
    ASSERT_TRUE(deNovo->answer());
    EXPECT_EQ(deNovo->answer()->message, ana->message);
    // A minute later they are read again, which takes the gateway.
    manual.advanceSeconds(61);
    EXPECT_EQ(seguimentos.ask(pedido("1001", 1, 0, 2), [] {}), nullptr);
}

}  // namespace
}  // namespace zelvar::test
