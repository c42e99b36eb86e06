// The Orvalo question over real loopback TCP against the stand-in service (or a bare
// server that answers what the test says): the request text, the answers, the time
// limits on the manual clock, and ORVANE_ACAO when the service cannot answer.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>

#include "access/orvalo.h"
#include "common/clock.h"
#include "sim/orvalo_stand_in.h"
#include "support/event_loop.h"
#include "support/test_database.h"

namespace zelvar::test {
namespace {

using Estado = ExternalQuery::Estado;

TEST(OrvaloRequest, EnrolmentPaddedPlateWithoutHyphenInCapitals) {
    EXPECT_EQ(pedidoOrvalo(QStringLiteral("123456"), QStringLiteral("abc-1d23")),
              QByteArray("0000000000123456;ABC1D23"));
    // Over-long enrolments keep their last sixteen digits: of these twenty the leading 1234 goes.
    // The plate loses both of its hyphens, not just the first.
    EXPECT_EQ(pedidoOrvalo(QStringLiteral("12345678901234567890"), QStringLiteral("X-Y-Z")),
              QByteArray("5678901234567890;XYZ"));
    // With nothing to send, the fixed shape stays: sixteen zeros, the separator and an empty
    // plate.
    EXPECT_EQ(pedidoOrvalo({}, {}), QByteArray("0000000000000000;"));
}

struct Consulta {
    Consulta() {
        ensureApp();
        EXPECT_TRUE(servico.listen());
        configs.servidor = QStringLiteral("127.0.0.1");
        configs.porta = servico.port();
    }
    // Manual clock in seconds with fractions (1500 ms is 1.5), the unit in which resposta() takes
    // the time and prazo() gives the limit.
    double agora() const { return double(clock().tickMs()) / 1000.0; }
    // The wake-up callback holds a pointer to this bench, so the returned question must not
    // outlive it; the tests declare it after the bench, and it is destroyed first. The counter
    // starts again at zero for each question.
    std::unique_ptr<TOrvalo> perguntar() {
        acordado = 0;
        return std::make_unique<TOrvalo>(configs, QByteArray("0000000000001012;ABC1D23"),
                                         [this] { ++acordado; });
    }
    // Until the question leaves "waiting" by itself (the clock standing still).
    Estado respostaSemTempo(TOrvalo& q) {
        Estado e = Estado::Aguardando;
        // If the wait gives up, e is still Aguardando, so a question that never ends fails the
        // caller's comparison. As the clock does not move, the time limit cannot be what ended it.
        waitFor([&] { return (e = q.resposta(agora())) != Estado::Aguardando; }, 3000);
        return e;
    }

    ManualClock relogio;
    // Takes a reference to relogio, so it must stay declared after it: members are built in this
    // order and destroyed in reverse.
    ScopedClock escopo{relogio};
    sim::OrvaloStandIn servico;
    OrvaloSettings configs;
    int acordado = 0;
};

TEST(OrvaloQuery, GrantAndRefusalComeFromTheService) {
    for (const auto& [resposta, esperado] :
         {std::pair{sim::OrvaloStandIn::Answer::Grant, Estado::Permitido},
          std::pair{sim::OrvaloStandIn::Answer::Refuse, Estado::Recusado}}) {
        Consulta t;
        t.servico.setAnswer(resposta);
        auto q = t.perguntar();
        // Asked before the event loop has had a turn, so even an answer over loopback cannot have
        // arrived yet.
        EXPECT_EQ(q->resposta(t.agora()), Estado::Aguardando) << "never decided inside the call";
        EXPECT_EQ(t.respostaSemTempo(*q), esperado);
        EXPECT_GT(t.acordado, 0) << "the caller is woken by the answer";
        EXPECT_EQ(t.servico.requests(), QStringList{QStringLiteral("0000000000001012;ABC1D23")});
    }
}

// Exactly "1" grants: with a line end behind it, it refuses.
TEST(OrvaloQuery, OnlyTheBareOneGrants) {
    for (const auto& [texto, esperado] : {std::pair{QByteArray("1"), Estado::Permitido},
                                          std::pair{QByteArray("1\r\n"), Estado::Recusado},
                                          std::pair{QByteArray("OK"), Estado::Recusado}}) {
        ensureApp();
        QTcpServer servidor;
        ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
        QObject::connect(&servidor, &QTcpServer::newConnection, [&servidor, texto] {
            QTcpSocket* s = servidor.nextPendingConnection();
            // The socket is also the context object, which ends the connection with it; texto is
            // copied because this runs after the outer handler has returned.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, texto] {
                s->readAll();
                s->write(texto);
            });
        });
        ManualClock relogio;
        ScopedClock escopo(relogio);
        OrvaloSettings c;
        c.servidor = QStringLiteral("127.0.0.1");
        c.porta = servidor.serverPort();
        // No wake-up callback here: the answer is found by asking resposta() repeatedly in the
        // wait below.
        TOrvalo q(c, "0000000000000001;X", {});
        Estado e = Estado::Aguardando;
        waitFor([&] {
            return (e = q.resposta(double(clock().tickMs()) / 1000.0)) != Estado::Aguardando;
        });
        EXPECT_EQ(e, esperado) << texto.toStdString();
    }
}

// A silent service: the limit counts for the connection and again for the answer; when
// it runs out, ORVANE_ACAO decides ("L" lets pass, anything else refuses). A limit of 0
// is 2 seconds.
TEST(OrvaloQuery, SilenceEndsAtTheTimeLimitWithTheSiteDefault) {
    for (const auto& [timeout, libera] : {std::pair{0, true}, std::pair{5, false}}) {
        SCOPED_TRACE(timeout);
        Consulta t;
        t.servico.setAnswer(sim::OrvaloStandIn::Answer::Silent);
        // The 0 is replaced by the default here, before TOrvalo gets the settings; that a 0 stored
        // in the row becomes 2 is checked in SettingsFromTheRow.
        t.configs =
            OrvaloSettings{t.configs.servidor, t.configs.porta,
                           timeout > 0 ? timeout : OrvaloSettings::kTimeoutPadraoSegundos, libera};
        auto q = t.perguntar();
        const double limite = timeout > 0 ? timeout : 2;
        EXPECT_DOUBLE_EQ(q->prazo() - t.agora(), limite) << "to connect";
        // The clock moves before the event loop runs, so the connection is noticed at second 1.
        // This step must stay below the shorter limit of 2, or the connection itself would run out
        // of time.
        t.relogio.advanceSeconds(1);  // connected a second later
        ASSERT_TRUE(waitFor([&] { return t.servico.requests().size() == 1; }));
        EXPECT_DOUBLE_EQ(q->prazo() - t.agora(), limite) << "the answer has a limit of its own";
        // With a limit of 2 this is second 2.5: past the connection's limit at 2, before the
        // answer's at 1 + 2 = 3. Still waiting here proves that the limit was started anew.
        t.relogio.advanceSeconds(limite - 0.5);
        EXPECT_EQ(q->resposta(t.agora()), Estado::Aguardando);
        // Second 3 exactly: reaching the limit already counts as running out.
        t.relogio.advanceSeconds(0.5);
        EXPECT_EQ(q->resposta(t.agora()), libera ? Estado::Permitido : Estado::Recusado);
    }
}

// Away (nothing listens) or not configured: the default decides at once, without waiting
// out the limit.
TEST(OrvaloQuery, ServiceAwayDecidesAtOnceByTheDefault) {
    for (const bool libera : {true, false}) {
        Consulta t;
        t.configs.liberaSemResposta = libera;
        // Called after the bench has copied the port into configs, so the question goes to a port
        // where nobody listens any more.
        t.servico.away();
        auto q = t.perguntar();
        EXPECT_EQ(t.respostaSemTempo(*q), libera ? Estado::Permitido : Estado::Recusado);

        OrvaloSettings vazio;
        vazio.liberaSemResposta = libera;
        TOrvalo semServidor(vazio, "x", {});
        // A single call with no turn of the event loop: without a server the decision is there at
        // once.
        EXPECT_EQ(semServidor.resposta(t.agora()), libera ? Estado::Permitido : Estado::Recusado);
    }
}

TEST(OrvaloQuery, SettingsFromTheRow) {
    TestDatabase db;
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    QSqlQuery q(db.open());
    const auto ler = [&] {
        QSqlQuery r(db.open());
        r.exec(QStringLiteral("SELECT * FROM CONFIGURACOESGERAIS"));
        // Moves onto the row; before this the record would carry field names but no values.
        r.next();
        return OrvaloSettings::fromRecord(r.record());
    };
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_SERVIDOR = "
                              "'orvalo.local', ORVANE_PORTA = 4000, ORVANE_TIMEOUT = 0, "
                              "ORVANE_ACAO = 'B'")));
    OrvaloSettings s = ler();
    EXPECT_EQ(s.servidor, QStringLiteral("orvalo.local"));
    EXPECT_EQ(s.porta, 4000);
    EXPECT_EQ(s.timeoutSegundos, 2);
    EXPECT_FALSE(s.liberaSemResposta);
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_ACAO = NULL, "
                              "ORVANE_TIMEOUT = 7")));
    s = ler();
    // A NULL action lets pass, unlike the 'B' above.
    EXPECT_TRUE(s.liberaSemResposta);
    EXPECT_EQ(s.timeoutSegundos, 7);
}

// Read again at a start of communication: new settings count from then; a row that cannot
// be read keeps the settings read before (the question still goes to the service).
TEST(OrvaloQuery, AReadAgainCountsAndAFailedOneKeepsWhatWasReadBefore) {
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    Consulta t;
    QSqlQuery q(db.open());
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_SERVIDOR = "
                              "'127.0.0.1', ORVANE_PORTA = 1, ORVANE_ACAO = 'B'")));
    OrvaloAuthorization orvalo([&db] { return db.open(); });
    // Puts a new question for person 12 and vehicle 1 each time. If none is made, the result stays
    // Aguardando, which matches no expectation below.
    const auto responder = [&] {
        auto consulta = orvalo.VerificaAcesso(12, 1, {});
        Estado e = Estado::Aguardando;
        if (consulta)
            waitFor([&] { return (e = consulta->resposta(t.agora())) != Estado::Aguardando; });
        return e;
    };
    EXPECT_EQ(responder(), Estado::Recusado) << "nothing on port 1: 'B' refuses";
    ASSERT_TRUE(q.exec(
        QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_PORTA = %1").arg(t.servico.port())));
    EXPECT_EQ(responder(), Estado::Recusado) << "read once, kept until read again";
    ASSERT_TRUE(orvalo.recarregar());
    // Only the service can have granted this, since the 'B' in the row would refuse.
    EXPECT_EQ(responder(), Estado::Permitido);
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM CONFIGURACOESGERAIS")));
    QString erro;
    EXPECT_FALSE(orvalo.recarregar(&erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(responder(), Estado::Permitido);
    // Four questions were put, but the first two went to port 1, so the service saw only the last
    // two.
    EXPECT_EQ(t.servico.requests().size(), 2);
}

// The request of a demo person and vehicle, read from the database.
TEST(OrvaloQuery, RequestOfThePersonAndVehicleFromTheDatabase) {
    TestDatabase db(TestDatabase::Content::Demo);
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    Consulta t;
    QSqlQuery q(db.open());
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE VEICULO SET PLACA = 'abc-1d23' WHERE CODVEICULO = 1")));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_SERVIDOR = "
                                      "'127.0.0.1', ORVANE_PORTA = %1")
                           .arg(t.servico.port())));
    OrvaloAuthorization orvalo([&db] { return db.open(); });
    auto consulta = orvalo.VerificaAcesso(12, 1, {});
    ASSERT_NE(consulta, nullptr);
    Estado e = Estado::Aguardando;
    waitFor([&] { return (e = consulta->resposta(t.agora())) != Estado::Aguardando; });
    EXPECT_EQ(e, Estado::Permitido);
    // The enrolment sent is the one stored for the person (1012), not the code 12 passed in. This
    // check also shows that the grant came after a real question, as the test leaves ORVANE_ACAO
    // as it was.
    EXPECT_EQ(t.servico.requests(), QStringList{QStringLiteral("0000000000001012;ABC1D23")});
}

}  // namespace
}  // namespace zelvar::test
