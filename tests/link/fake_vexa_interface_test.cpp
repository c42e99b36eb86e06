#include <gtest/gtest.h>

#include "link/fake_vexa_interface.h"

namespace zelvar {
namespace {

using Call = FakeVexaInterface::Call;

TEST(FakeVexaInterface, RecordsCallsRefusesOnDemandAndRaisesEvents) {
    FakeVexaInterface fake;
    EXPECT_EQ(fake.InitComm(3570), 1);
    EXPECT_EQ(fake.SendData(4, 136, QByteArray(3, 9), 1), 1);
    fake.setRefuse(true);
    EXPECT_EQ(fake.ReceiveData(4, 235, 2), 0);
    EXPECT_EQ(fake.SendResponse(5, 6), 0);

    // Both refused calls count towards the four.
    ASSERT_EQ(fake.calls().size(), 4);
    EXPECT_EQ(fake.calls()[0].tamanhoResposta, 3570);
    // Calls to other terminals are left out, here the response to 5 as well as InitComm.
    const auto toFour = fake.callsFor(4);
    ASSERT_EQ(toFour.size(), 2);
    EXPECT_EQ(toFour[0].call, Call::SendData);
    EXPECT_EQ(toFour[0].pacote, QByteArray(3, 9));
    EXPECT_EQ(toFour[0].numeroPacote, 1);
    EXPECT_TRUE(toFour[0].accepted);
    EXPECT_EQ(toFour[1].call, Call::ReceiveData);
    EXPECT_EQ(toFour[1].tamanhoResposta, 2);
    EXPECT_FALSE(toFour[1].accepted);
    EXPECT_EQ(fake.lastCall()->resposta, 6);

    QStringList seen;
    QObject::connect(&fake, &TVexaInterface::OnData, [&](int n, quint8 c, const QByteArray& d) {
        seen << QStringLiteral("data %1 %2 %3").arg(n).arg(c).arg(d.size());
    });
    QObject::connect(&fake, &TVexaInterface::OnTicket, [&](int n, const QByteArray&, bool a) {
        seen << QStringLiteral("ticket %1 %2").arg(n).arg(a);
    });
    // Raising an event runs the connected lambdas directly, so seen is complete without an event
    // loop.
    fake.raiseData(4, 250, QByteArray(16, 0));
    fake.raiseTicket(4, QByteArray(16, 0), true);
    EXPECT_EQ(seen, QStringList({"data 4 250 16", "ticket 4 1"}));
}

}  // namespace
}  // namespace zelvar
