// The rules after the access procedure (the Orvalo question, the inspection draw, the
// personal messages and warnings) wired as the server wires them: read in one request on
// the look-up gateway's thread, never on the event loop's connection. On the real stack:
// the demo site in an embedded database, the real server, simulated terminals and the
// stand-in Orvalo service over loopback.

#include "access/site_follow_ups.h"
#include "common/log_categories.h"
#include "rules_stack.h"

namespace zelvar::test {
namespace {

class FollowUps : public RulesStack {
  protected:
    void TearDown() override {
        RulesStack::TearDown();
        seguimentos.reset();
    }
    void iniciarComRegras(const QList<int>& numeros) {
        iniciar(numeros);
        seguimentos = std::make_unique<SiteFollowUps>(dm->lookups(), log.sink(lcMachine()), 5);
        driver->setAccessServices({.inspectionDraw = &seguimentos->inspection(),
                                   .personalMessages = nullptr,
                                   .externalAuthorization = &seguimentos->externalAuthorization(),
                                   .mainApp = nullptr,
                                   .followUps = seguimentos.get()});
    }
    QStringList linhasDoLog(const char* trecho) {
        return log.linhas().filter(QString::fromUtf8(trecho));
    }

    std::unique_ptr<SiteFollowUps> seguimentos;
};

// With the event loop's own connection closed, every rule still reads what it needs:
// Ana's personal message, Iara's selection (with its row and its three beeps), the Orvalo
// question for Lucas and his vehicle, the site's own text of Diego's refusal in its row.
// Nothing opened the loop's connection again.
TEST_F(FollowUps, RulesAfterTheDecisionNeverUseTheLoopsConnection) {
    iniciarComRegras({1, 2});
    dm->database().close();
    ASSERT_FALSE(dm->conectado());

    ler(2, "1001");
    ASSERT_TRUE(esperaLiberacao(2)) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(telaAtual(2),
              Tela(QStringLiteral("BOM DIA         "), QStringLiteral("ANA             ")));
    passar(2, sim::TerminalModel::Direction::Entry);
    ASSERT_TRUE(esperaFim(2, 1));

    comandos.clear();
    telas.clear();
    ler(1, "1009");
    ASSERT_TRUE(revistaConcluida(1));
    EXPECT_EQ(telas[1].value(0), tela("SELECIONADO PARA", "REVISTA"));
    EXPECT_EQ(comandos[1], sinaisDaRevista());
    EXPECT_FALSE(sim(1).model().released());
    ASSERT_TRUE(eventsUntil([&] {
        return linhasRevista("CODPEDESTRE = 9 AND SENTIDO = 'E'") == 1;
    })) << "the selection's row, written behind the decision";

    orvalo.setAnswer(sim::OrvaloStandIn::Answer::Refuse);
    comandos.clear();
    telas.clear();
    ler(1, "1012");
    ASSERT_TRUE(ate([&] { return emEstado(1, ESTADO_POLLING) && !telas[1].isEmpty(); }, 6));
    EXPECT_EQ(telas[1].value(0), tela("BLOQUEADO", "ORVALO"));
    ASSERT_EQ(orvalo.requests().size(), 1);
    EXPECT_EQ(orvalo.requests().last(), "0000000000001012;ABC1D23");
    // Refused by Orvalo: no selection row for him, whatever the draw said.
    EXPECT_EQ(linhasRevista("CODPEDESTRE = 12"), 0);
    EXPECT_EQ(historicoOnline(), (QList<LinhaHistorico>{linha("1001", "S", "L", 0, 2),
                                                        linha("1012", "E", "B", 51, 1)}));

    EXPECT_FALSE(dm->conectado()) << "the loop's connection was opened again";
}

// A database whose follow-up read hangs (the fee query waits for a lock the test holds,
// as behind a long transaction of the main application): Carla's decision is answered by
// the database, her warning is not. The other terminal's read is decided and shown
// meanwhile, keep-alives go on, and at the decision's deadline Carla passes with the
// standard lines; once the lock goes, the warnings and messages come back.
TEST_F(FollowUps, AFollowUpThatHangsCostsItsReadTheDeadlineNotTheSite) {
    prazoDecisao = 1.0;
    ajustarHooks = [](DriverHooks& h) {
        h.baseAcesso = [] { return false; };
        h.baseMensalidades = [] { return true; };
    };
    sql(QStringLiteral("UPDATE MENSALIDADE SET VENCIMENTO = '2026-01-08' WHERE ALUNO = 3"));
    // The fee query first touches a row: it waits while another transaction holds it.
    sql(
        QStringLiteral("CREATE OR ALTER PROCEDURE SP_PROX_VENCIMENTO (ALUNO INTEGER) "
                       "RETURNS (PROX_VENCIMENTO DATE) AS BEGIN "
                       "UPDATE VERSAO_ESQUEMA SET VERSAO = VERSAO; "
                       "SELECT MIN(M.VENCIMENTO) FROM MENSALIDADE M WHERE M.ALUNO = :ALUNO AND "
                       "M.PAGAMENTO IS NULL INTO PROX_VENCIMENTO; "
                       "IF (PROX_VENCIMENTO IS NOT NULL) THEN SUSPEND; END"));
    iniciarComRegras({1, 2});
    QMap<int, int> pings;
    QObject::connect(&sim(2), &sim::SimTerminal::commandHandled, &sim(2),
                     [&pings](int numero, quint8 c) {
                         if (c == CMD::CMD_PING_ONLINE) ++pings[numero];
                     });

    QSqlDatabase trava = QSqlDatabase::cloneDatabase(db.open(), QStringLiteral("trava-seguimento"));
    ASSERT_TRUE(trava.open()) << trava.lastError().text().toStdString();
    {
        ASSERT_TRUE(trava.transaction());
        QSqlQuery q(trava);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE VERSAO_ESQUEMA SET VERSAO = VERSAO")))
            << q.lastError().text().toStdString();
    }
    bool travado = true;
    const auto soltar = [&] {
        if (std::exchange(travado, false)) trava.rollback();
    };
    struct Soltar {
        std::function<void()> f;
        ~Soltar() { f(); }
    } garantia{soltar};

    ler(1, "1003");
    // The database decided; her follow-up waits.
    ASSERT_TRUE(eventsUntil([&] {
        const DecisaoEmEspera* d = driver->accessEnvironment().esperas->de(1);
        return d && d->seguimento;
    })) << log.linhas().join('\n').toStdString();
    // Another terminal's read is decided and recorded while Carla's read waits.
    ler(2, "1004");
    ASSERT_TRUE(eventsUntil([&] { return !linhasDoLog("Vexa 2: crachá 1004").isEmpty(); }))
        << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(emEstado(1, ESTADO_VALIDAR_ACESSO));
    EXPECT_FALSE(sim(1).model().released());

    // At the deadline: released with the standard lines, the warning given up.
    advance(prazoDecisao);
    ASSERT_TRUE(eventsUntil([&] { return sim(1).model().released(); }))
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(telaAtual(1), tela("CARLA", "ENTRADA LIBERADA"));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 2));

    // Keep-alives go on while the look-up is still stuck.
    const int antes = pings.value(2);
    ASSERT_TRUE(ate([&] { return pings.value(2) > antes; }, 6));
    EXPECT_EQ(linhasDoLog("não respondeu a tempo às consultas").size(), 1);

    soltar();
    telas.clear();
    ler(2, "1001");
    ASSERT_TRUE(esperaLiberacao(2)) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(telaAtual(2),
              Tela(QStringLiteral("BOM DIA         "), QStringLiteral("ANA             ")));
    EXPECT_EQ(linhasDoLog("voltou a responder às consultas").size(), 1);
    passar(2, sim::TerminalModel::Direction::Entry);
    ASSERT_TRUE(esperaFim(2, 3));
    EXPECT_EQ(historicoOnline(),
              (QList<LinhaHistorico>{linha("1004", "E", "B", 37, 2), linha("1003", "E", "L", 0, 1),
                                     linha("1001", "S", "L", 0, 2)}));
}

}  // namespace
}  // namespace zelvar::test
