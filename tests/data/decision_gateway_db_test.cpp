// The online decision off the loop, on the demo database: the procedure asked through the
// Firebird client answers as Qt's driver does (including the master badge's window, the
// one decision that writes), and the gateway's connections keep the order the history
// needs without one waiting badge holding the others.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <memory>

#include "../support/event_loop.h"
#include "../support/test_database.h"
#include "data/access_rules.h"
#include "data/database_connection.h"
#include "data/decision_gateway.h"
#include "data/decision_statement.h"

namespace zelvar::test {
namespace {

class DecisionDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        conn = db.open();
        ASSERT_TRUE(conn.isOpen());
    }

    void sql(const QString& statement) {
        QSqlQuery q(conn);
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }

    int janelasAbertas() {
        QSqlQuery q(conn);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM JANELA_MESTRE")) || !q.next()) return -1;
        return q.value(0).toInt();
    }

    static LiberaAcessoEntrada entrada(const char* cracha, int terminal, const char* sentido) {
        LiberaAcessoEntrada e;
        e.cracha = QString::fromLatin1(cracha);
        e.terminal = quint8(terminal);
        e.sentido = QString::fromLatin1(sentido);
        e.canalLeitor = 1;
        e.horarioPassagem = QDateTime(QDate(2026, 1, 5), QTime(10, 0));
        return e;
    }

    DatabaseSettings settings() const {
        DatabaseSettings s;
        s.location = parseDatabaseLocation(db.path());
        return s;
    }

    TestDatabase db{TestDatabase::Content::Demo};
    QSqlDatabase conn;
};

bool operator==(const LiberaAcessoSaida& a, const LiberaAcessoSaida& b) {
    return a.codPedestre == b.codPedestre && a.nomePedestre == b.nomePedestre &&
           a.codEmpresa == b.codEmpresa && a.localVisita == b.localVisita &&
           a.tipoPedestre == b.tipoPedestre && a.tipoAcesso == b.tipoAcesso &&
           a.tabela == b.tabela && a.canalLeitor == b.canalLeitor &&
           a.sentidoDedutivo == b.sentidoDedutivo && a.codVeiculo == b.codVeiculo &&
           a.liberadoMestre == b.liberadoMestre;
}

// Every rule of the demo site, asked both ways in turn on one database: same result and,
// for the reads that write nothing, the same outputs both ways. The master badge opens its
// window (a write), which the next read at that terminal uses up (another write), so each
// way must also see what the other wrote.
TEST_F(DecisionDbTest, ClientCallAnswersAsTheDriverDoes) {
    sql(QStringLiteral("UPDATE PEDESTRES SET NOME = 'João Araújo' WHERE CODIGO = 1"));
    ASSERT_TRUE(openDatabase(QStringLiteral("decisoes-direto"), settings()));
    DecisionStatement chamada;
    QString erro;
    ASSERT_TRUE(chamada.attach(QSqlDatabase::database(QStringLiteral("decisoes-direto")), &erro))
        << erro.toStdString();
    const auto perguntar = [&](bool peloCliente, const LiberaAcessoEntrada& e,
                               LiberaAcessoSaida& saida, QString* why) {
        return peloCliente ? chamada.run(e, saida, why) : LiberaAcessoPedestre(conn, e, saida, why);
    };

    struct Caso {
        const char* cracha;
        int terminal;
        const char* sentido;
        int resultado;
        const char* liberadoMestre;
        int janelas;  // master windows open afterwards
        bool escreve;
    };
    const Caso casos[] = {
        {"1001", 2, "E", 0, "N", 0, false},    // released, accents dropped from the name
        {"1001", 2, "I", 0, "N", 0, false},    // direction deduced
        {"4242", 2, "E", 1, "N", 0, false},    // badge unknown
        {"1004", 1, "E", 37, "N", 0, false},   // blocked
        {"1009", 2, "E", 5, "N", 0, false},    // not allowed at this terminal
        {"1001", 200, "E", 6, "N", 0, false},  // terminal unknown
        {"9999", 1, "E", 40, "N", 1, true},    // the master badge opens the window
        {"1004", 1, "E", 0, "S", 0, true},     // the blocked badge uses it up
        {"1004", 1, "E", 37, "N", 0, false},   // blocked again
    };
    for (bool peloCliente : {true, false, true}) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(testing::Message() << c.cracha << " at " << c.terminal
                                            << (peloCliente ? " client" : " driver"));
            const LiberaAcessoEntrada e = entrada(c.cracha, c.terminal, c.sentido);
            LiberaAcessoSaida saida;
            QString why;
            EXPECT_EQ(perguntar(peloCliente, e, saida, &why), c.resultado) << why.toStdString();
            EXPECT_EQ(saida.liberadoMestre, QString::fromLatin1(c.liberadoMestre));
            EXPECT_EQ(janelasAbertas(), c.janelas);
            if (c.escreve) continue;
            LiberaAcessoSaida pelaOutra;
            EXPECT_EQ(perguntar(!peloCliente, e, pelaOutra, &why), c.resultado);
            EXPECT_TRUE(pelaOutra == saida);
            if (c.resultado == 0) {
                EXPECT_EQ(saida.nomePedestre, QStringLiteral("JOAO"));
            }
        }
    }
}

// A decision given up before its commit leaves nothing: the master window stays shut.
TEST_F(DecisionDbTest, ClientCallGivenUpWritesNothing) {
    ASSERT_TRUE(openDatabase(QStringLiteral("decisoes-abandono"), settings()));
    DecisionStatement chamada;
    ASSERT_TRUE(
        chamada.attach(QSqlDatabase::database(QStringLiteral("decisoes-abandono")), nullptr));
    LiberaAcessoSaida saida;
    QString why;
    EXPECT_EQ(chamada.run(entrada("9999", 1, "E"), saida, &why, [] { return false; }),
              kResultadoFalhaAcesso);
    EXPECT_EQ(why, QStringLiteral("decisão abandonada"));
    EXPECT_EQ(janelasAbertas(), 0);
    EXPECT_EQ(chamada.run(entrada("9999", 1, "E"), saida, &why), 40);
    EXPECT_EQ(janelasAbertas(), 1);
}

// The call is compiled once, yet a procedure changed meanwhile counts from the next read
// on, even one the access procedure only calls: here every badge becomes the master's.
TEST_F(DecisionDbTest, ClientCallFollowsAChangedProcedure) {
    ASSERT_TRUE(openDatabase(QStringLiteral("decisoes-mudanca"), settings()));
    DecisionStatement chamada;
    ASSERT_TRUE(
        chamada.attach(QSqlDatabase::database(QStringLiteral("decisoes-mudanca")), nullptr));
    LiberaAcessoSaida saida;
    QString why;
    ASSERT_EQ(chamada.run(entrada("1001", 2, "E"), saida, &why), 0) << why.toStdString();
    ASSERT_EQ(chamada.run(entrada("1001", 2, "E"), saida, &why), 0) << why.toStdString();
    sql(
        QStringLiteral("CREATE OR ALTER PROCEDURE SP_NORMALIZA_CRACHA (INCRACHA VARCHAR(1000)) "
                       "RETURNS (OUTCRACHA VARCHAR(16)) AS BEGIN "
                       "OUTCRACHA = '0000000000009999'; END"));
    EXPECT_EQ(chamada.run(entrada("1001", 2, "E"), saida, &why), 40) << why.toStdString();
}

class GatewayDbTest : public DecisionDbTest {
  protected:
    struct Pedido {
        std::unique_ptr<PendingDecision> pendente;
        int ordem = 0;  // when it was answered, from 1; 0: not yet
    };

    std::unique_ptr<DecisionGateway> iniciar(int conexoes) {
        auto gateway = std::make_unique<DecisionGateway>(LogSink{});
        gateway->setConnections(conexoes);
        gateway->start(settings());
        return gateway;
    }

    Pedido& pedir(DecisionGateway& gateway, const char* cracha, int terminal, qint64 historico) {
        auto p = std::make_unique<Pedido>();
        Pedido* pedido = p.get();
        DecisionRequest r;
        r.entrada = entrada(cracha, terminal, "I");
        pedido->pendente =
            gateway.submit(r, historico, [this, pedido] { pedido->ordem = ++respostas; });
        pedidos.push_back(std::move(p));
        return *pedido;
    }

    std::vector<std::unique_ptr<Pedido>> pedidos;
    int respostas = 0;
};

// Ana's decision waits for her passage still on its way to the database; Carla's, asked
// after it, is not held behind it, on one connection or several.
TEST_F(GatewayDbTest, ABadgeWaitingForItsHistoryHoldsNobodyElse) {
    for (int conexoes : {1, 4}) {
        SCOPED_TRACE(conexoes);
        const auto gateway = iniciar(conexoes);
        Pedido& ana = pedir(*gateway, "1001", 2, 1);
        Pedido& carla = pedir(*gateway, "1003", 2, 0);
        ASSERT_TRUE(waitFor([&] { return carla.ordem > 0; }));
        EXPECT_EQ(ana.ordem, 0);
        gateway->historySettled(1);
        ASSERT_TRUE(waitFor([&] { return ana.ordem > 0; }));
        EXPECT_EQ(ana.pendente->answer()->resultado, 0);
    }
}

// Two decisions of one badge: the later one never runs before the earlier one, even when
// the earlier one waits for its history and the later one would not have to.
TEST_F(GatewayDbTest, DecisionsOfOneBadgeKeepTheirOrder) {
    const auto gateway = iniciar(1);
    Pedido& primeira = pedir(*gateway, "1001", 2, 1);
    Pedido& segunda = pedir(*gateway, "1001", 3, 0);
    Pedido& outra = pedir(*gateway, "1003", 2, 0);
    ASSERT_TRUE(waitFor([&] { return outra.ordem > 0; }));
    EXPECT_EQ(segunda.ordem, 0) << "the later decision of the badge overtook the earlier one";
    gateway->historySettled(1);
    ASSERT_TRUE(waitFor([&] { return segunda.ordem > 0; }));
    EXPECT_LT(primeira.ordem, segunda.ordem);
}

}  // namespace
}  // namespace zelvar::test
