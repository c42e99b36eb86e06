// Someone on the path between a turnstile and the server recorded Ana's read; after her
// passage they send it again, as it was or with the next ticket number. The server takes
// neither: the turnstile stays closed, nothing is recorded, the terminal's connection is
// closed and it comes back and is served, and the other turnstile is served throughout.
// The real stack: demo site in an embedded database, the driver, data module and link, the
// simulated terminals over loopback, terminal 2 through a recording proxy.

#include "access_stack.h"
#include "support/recording_proxy.h"

namespace zelvar::test {
namespace {

using Way = RecordingProxy::Way;

constexpr char kTicket = char(20);  // the frame type of a ticket

TEST_F(AccessStack, AReadRecordedOnThePathAndSentAgainReleasesNothing) {
    const struct {
        const char* nome;
        bool proximoNumero;  // the copy claims the ticket number after the last one
    } casos[] = {{"the next ticket number", true}, {"as it was", false}};
    iniciar({1, 2});
    RecordingProxy proxy(link.serverPort());
    sim(2).dropConnection();
    sim(2).connectTo(QHostAddress::LocalHost, proxy.port());
    ASSERT_TRUE(todosOciosos({1, 2}));
    int linhas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const int conexoes = proxy.connections();
        ler(2, "1001");
        ASSERT_TRUE(esperaLiberacao(2));
        passar(2);
        ASSERT_TRUE(esperaFim(2, ++linhas));
        QList<QByteArray> bilhetes;
        for (const QByteArray& f : proxy.frames(Way::ToServer))
            if (f[3] == kTicket) bilhetes.append(f);
        ASSERT_EQ(bilhetes.size(), 2) << "the read and the rotation";
        const quint32 ultimo = qFromBigEndian<quint32>(bilhetes.last().constData() + 4);
        proxy.inject(Way::ToServer, c.proximoNumero ? withSequence(bilhetes.first(), ultimo + 1)
                                                    : bilhetes.first());

        // Dropped and back, configured again, idle; the turnstile never opened.
        ASSERT_TRUE(ate(
            [&] {
                return proxy.connections() == conexoes + 1 && ocioso(2) &&
                       sim(2).model().online() && !sim(2).model().released();
            },
            6));
        EXPECT_FALSE(sim(2).model().released());
        EXPECT_EQ(historicoOnline().size(), linhas) << "no second passage";

        ler(1, "1002");
        ASSERT_TRUE(esperaLiberacao(1));
        passar(1);
        ASSERT_TRUE(esperaFim(1, ++linhas));
    }
}

}  // namespace
}  // namespace zelvar::test
