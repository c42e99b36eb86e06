// The rules at the gate on the real stack: the demo site in an embedded database, the
// real server with its inspection draw, personal messages and Orvalo question, the
// simulated terminals and the stand-in Orvalo service, all over loopback.

#include <QElapsedTimer>

#include "access/dm_msg.h"
#include "access/orvalo.h"
#include "access/random_inspection.h"
#include "rules_stack.h"

namespace zelvar::test {
namespace {

class GateRules : public RulesStack {
  protected:
    void TearDown() override {
        RulesStack::TearDown();
        revista.reset();
        mensagens.reset();
        consulta.reset();
    }
    // Starts the server with the site's rules asked on the loop, over the data module's
    // own connection (the server asks them on its look-up gateway: follow_up_test.cpp).
    void iniciarComRegras(const QList<int>& numeros) {
        iniciar(numeros);
        const auto conexao = [this] { return dm->database(); };
        revista = std::make_unique<RandomInspection>(conexao, 5);
        mensagens = std::make_unique<TDMMsg>(conexao);
        consulta = std::make_unique<OrvaloAuthorization>(conexao);
        driver->setAccessServices({.inspectionDraw = revista.get(),
                                   .personalMessages = mensagens.get(),
                                   .externalAuthorization = consulta.get(),
                                   .mainApp = nullptr});
    }
    // Until the terminal polls again with `linhas` online passages recorded, the clock
    // moving past a question's time limit when nothing else happens.
    bool fim(int n, int linhas) {
        return ate(
            [&] { return emEstado(n, ESTADO_POLLING) && historicoOnline().size() >= linhas; }, 6);
    }

    std::unique_ptr<RandomInspection> revista;
    std::unique_ptr<TDMMsg> mensagens;
    std::unique_ptr<OrvaloAuthorization> consulta;
};

// Iara is marked "always searched": at the entry turnstile she is stopped with the
// inspection texts, relay 1 and exactly three long beeps; the turnstile stays closed and
// no passage is recorded, only her selection.
TEST_F(GateRules, AlwaysSearchedPersonIsStopped) {
    iniciarComRegras({1});
    ler(1, "1009");
    ASSERT_TRUE(revistaConcluida(1));
    EXPECT_EQ(telas[1].value(0), tela("SELECIONADO PARA", "REVISTA"));
    EXPECT_EQ(comandos[1], sinaisDaRevista());
    EXPECT_EQ(telaAtual(1), telaInicial[1]) << "back to the standard message";
    EXPECT_FALSE(sim(1).model().released());
    EXPECT_TRUE(historicoOnline().isEmpty()) << "no passage";
    EXPECT_EQ(linhasRevista("CODPEDESTRE = 9 AND SENTIDO = 'E'"), 1);
    // The operator sees the stop like any other decision.
    EXPECT_TRUE(log.linhas()
                    .filter(QStringLiteral("Vexa 1: crachá 1009 - SELECIONADO PARA / "
                                           "REVISTA"))
                    .size() == 1)
        << log.linhas().join('\n').toStdString();

    // Ana is not searched (nobody is drawn at random on the demo): she passes.
    ler(1, "1001");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(linhasRevista("1 = 1"), 1);
}

TEST_F(GateRules, PersonalMessageReplacesTheName) {
    iniciarComRegras({2});
    ler(2, "1001");
    ASSERT_TRUE(esperaLiberacao(2));
    // Each line of a personal message comes padded to 16 characters, so centring leaves
    // it where it is.
    EXPECT_EQ(telaAtual(2),
              Tela(QStringLiteral("BOM DIA         "), QStringLiteral("ANA             ")));
    passar(2, sim::TerminalModel::Direction::Entry);
    ASSERT_TRUE(esperaFim(2, 1));
}

// On a membership database, Carla's fee falls due in three days.
TEST_F(GateRules, FeeWarningShowsItsText) {
    ajustarHooks = [](DriverHooks& h) {
        h.baseAcesso = [] { return false; };
        h.baseMensalidades = [] { return true; };
    };
    sql(QStringLiteral("UPDATE MENSALIDADE SET VENCIMENTO = '2026-01-08' WHERE ALUNO = 3"));
    iniciarComRegras({1});
    ler(1, "1003");
    ASSERT_TRUE(esperaLiberacao(1));
    EXPECT_EQ(telaAtual(1), tela("SUA MENSALIDADE", "VENCE EM 03 DIAS"));
}

// Lucas passes with his vehicle at terminal 1, which puts people with a vehicle to
// Orvalo. The service refuses, grants, answers late within its limit, says nothing past
// it, or is away; each time ORVANE_ACAO ('B' on the demo) decides what it cannot answer.
TEST_F(GateRules, OrvaloHasTheLastWordOnAPersonWithAVehicle) {
    using A = sim::OrvaloStandIn::Answer;
    const struct {
        const char* nome;
        A resposta;
        int atrasoMs;
        bool ausente;
        const char* acao;  // ORVANE_ACAO
        bool liberado;
    } casos[] = {
        {"refuses", A::Refuse, 0, false, "B", false},
        {"grants", A::Grant, 0, false, "B", true},
        {"grants late, within the limit", A::Grant, 300, false, "B", true},
        {"silent: the default refuses", A::Silent, 0, false, "B", false},
        {"silent: the default lets pass", A::Silent, 0, false, "L", true},
        {"away: the default refuses", A::Grant, 0, true, "B", false},
    };
    iniciarComRegras({1});
    int linhas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_ACAO = '%1'")
                .arg(QString::fromLatin1(c.acao)));
        consulta->recarregar();
        orvalo.setAnswer(c.resposta);
        orvalo.setDelayMs(c.atrasoMs);
        if (c.ausente) orvalo.away();
        comandos.clear();
        telas.clear();
        const qsizetype perguntas = orvalo.requests().size();
        ler(1, "1012");
        if (c.liberado) {
            ASSERT_TRUE(ate([&] { return sim(1).model().released(); }, 4));
            EXPECT_EQ(telaAtual(1), tela("LUCAS", "ENTRADA LIBERADA"));
            passar(1);
            ASSERT_TRUE(esperaFim(1, ++linhas));
            EXPECT_EQ(historicoOnline().last(), linha("1012", "E", "L", 0, 1));
        } else {
            ASSERT_TRUE(fim(1, ++linhas));
            EXPECT_EQ(telas[1].value(0), tela("BLOQUEADO", "ORVALO"));
            EXPECT_EQ(historicoOnline().last(), linha("1012", "E", "B", 51, 1));
            EXPECT_FALSE(sim(1).model().released());
        }
        EXPECT_EQ(orvalo.requests().size(), perguntas + (c.ausente ? 0 : 1));
        if (!c.ausente) {
            EXPECT_EQ(orvalo.requests().last(), "0000000000001012;ABC1D23");
        } else {
            ASSERT_TRUE(orvalo.listen());
        }
    }
}

// The site changes its inspection while the server runs; each change counts from the next
// start of communication: a new percentage draws anew, a direction switched off selects
// nobody.
TEST_F(GateRules, InspectionSettingsChangedBetweenStartsCountFromTheNextStart) {
    iniciarComRegras({1});
    const auto selecionado = [&](const char* cracha) {
        comandos.clear();
        telas.clear();
        ler(1, cracha);
        EXPECT_TRUE(revistaConcluida(1));
        EXPECT_EQ(telas[1].value(0), tela("SELECIONADO PARA", "REVISTA"));
        EXPECT_FALSE(sim(1).model().released());
    };
    // Nobody is drawn at random on the demo: Iara is stopped as always searched, and the
    // hour's draw is made at 0 %.
    selecionado("1009");
    ASSERT_NE(revista->lista(), nullptr);

    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET REVISTA_PERCENTUAL = 100"));
    reiniciar({1});
    selecionado("1001");  // Ana, drawn at 100 %
    EXPECT_EQ(linhasRevista("CODPEDESTRE = 1 AND SENTIDO = 'E'"), 1);
    EXPECT_TRUE(historicoOnline().isEmpty());

    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET REVISTA_HAB_ENTRADA = 'N'"));
    reiniciar({1});
    comandos.clear();
    ler(1, "1009");
    ASSERT_TRUE(esperaLiberacao(1)) << "entries are no longer searched";
    passar(1);
    ASSERT_TRUE(esperaFim(1, 1));
    EXPECT_EQ(historicoOnline().last(), linha("1009", "E", "L", 0, 1));
    EXPECT_EQ(linhasRevista("1 = 1"), 2);
}

// ORVANE_ACAO changed while the server runs decides from the next start: with the service
// away, 'B' refuses Lucas, then 'L' lets him pass.
TEST_F(GateRules, OrvaloSettingsChangedBetweenStartsCountFromTheNextStart) {
    iniciarComRegras({1});
    orvalo.away();
    ler(1, "1012");
    ASSERT_TRUE(fim(1, 1));
    EXPECT_EQ(historicoOnline().last(), linha("1012", "E", "B", 51, 1));

    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_ACAO = 'L'"));
    reiniciar({1});
    ler(1, "1012");
    ASSERT_TRUE(ate([&] { return sim(1).model().released(); }, 4));
    EXPECT_EQ(telaAtual(1), tela("LUCAS", "ENTRADA LIBERADA"));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 2));
    EXPECT_EQ(historicoOnline().last(), linha("1012", "E", "L", 0, 1));
    EXPECT_TRUE(orvalo.requests().isEmpty());
}

// While terminal 1 waits for a silent Orvalo, terminal 2 is served as always: a read
// there is released before terminal 1's question runs out.
TEST_F(GateRules, OtherTerminalsAreServedWhileOneWaitsForOrvalo) {
    iniciarComRegras({1, 2});
    orvalo.setAnswer(sim::OrvaloStandIn::Answer::Silent);
    ler(1, "1012");
    ASSERT_TRUE(eventsUntil([&] { return orvalo.requests().size() == 1; }));
    ASSERT_TRUE(emEstado(1, ESTADO_VALIDAR_ACESSO));
    QElapsedTimer relogioReal;
    relogioReal.start();
    ler(2, "1001");
    ASSERT_TRUE(eventsUntil([&] { return sim(2).model().released(); }));
    const qint64 ms = relogioReal.elapsed();
    EXPECT_TRUE(emEstado(1, ESTADO_VALIDAR_ACESSO)) << "terminal 1 still waits";
    RecordProperty("read_to_release_ms_while_another_waits", int(ms));
    // The limit (2 s on the demo's clock) passes: ORVANE_ACAO 'B' refuses Lucas.
    advance(2.1);
    ASSERT_TRUE(ate([&] { return !historicoOnline().isEmpty(); }));
    EXPECT_EQ(historicoOnline().first(), linha("1012", "E", "B", 51, 1));
}

}  // namespace
}  // namespace zelvar::test
