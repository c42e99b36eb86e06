/*
 * Checks what the terminal shows, records and logs when an access is refused, when the decision or
 * the history write throws, and when reads arrive faster than they are handled. The first tests
 * run the step by hand on a Validacao. One test then drives a whole MachineDriver over a fake
 * link, because leaving the failed state takes several passes and acknowledgements. The last one
 * fills the online queue through EventIntake without running the step at all.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/driver.h"
#include "machine/event_intake.h"
#include "sim/ticket_encoder.h"
#include "support/event_loop.h"
#include "validation_fixture.h"

namespace zelvar::test {
namespace {

// A refusal is recorded whole from the pending record; a decision that failed in the
// database is a refusal with its own code, logged with the badge.
TEST(RefusalRecordTest, HistoryRowOfARefusalAndOfAFailedDecision) {
    // The same script runs twice. With falhou set the database throws before copying its answer
    // out, so none of the values scripted below may appear in the row.
    for (const bool falhou : {false, true}) {
        SCOPED_TRACE(falhou);
        Validacao t;
        // The clock is fixed before the read so that the recorded time can be compared exactly.
        t.relogio.setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)));
        t.v.Numero = 9;
        t.dm.resultado = 3;
        t.resposta() = {.codPedestre = 21,
                        .nomePedestre = QStringLiteral("RUI"),
                        .codEmpresa = 4,
                        .localVisita = 5,
                        .tipoPedestre = QStringLiteral("V"),
                        .tipoAcesso = QStringLiteral("X"),
                        .tabela = 6,
                        .canalLeitor = 0,
                        .sentidoDedutivo = QStringLiteral("S"),
                        .codVeiculo = 8,
                        .liberadoMestre = QStringLiteral("N")};
        if (falhou) t.dm.falhaAcesso = QStringLiteral("conexão perdida");
        t.validar(
            Validacao::leitura(QStringLiteral("77"), Origem_VIA_LEITOR2, Complemento_ENTRADA));

        ASSERT_EQ(t.dm.historicos.size(), 1);
        const HistoricoPassagem& h = t.dm.historicos[0];
        EXPECT_EQ(h.cracha, QStringLiteral("0000000000000077"));
        EXPECT_EQ(h.estado, QChar(u'B'));
        EXPECT_EQ(h.horarioPassagem, QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)));
        EXPECT_EQ(h.numTerminal, 9);
        // The reader comes from the ticket, not from the answer, which carried canalLeitor 0; in
        // the same way tipoAcesso below is "Acesso" and not the scripted "X".
        EXPECT_EQ(h.canalLeitor, Origem_VIA_LEITOR2);
        EXPECT_EQ(h.tipoAcesso, QStringLiteral("Acesso"));
        EXPECT_EQ(h.origem, QStringLiteral("T"));
        EXPECT_FALSE(h.importando);
        EXPECT_EQ(t.v.EstadoAtual, ESTADO_LIGAR_LED_VERMELHO);
        if (!falhou) {
            EXPECT_EQ(h.codErro, 3);
            EXPECT_EQ(h.sentido, QChar(u'S'));  // the database's direction
            EXPECT_EQ(h.codPedestre, 21);
            EXPECT_EQ(h.codEmpresa, 4);
            EXPECT_EQ(h.localVisita, 5);
            EXPECT_EQ(h.tipoPedestre, QStringLiteral("V"));
            EXPECT_EQ(h.tabela, 6);
            EXPECT_EQ(h.codVeiculo, 8);
            EXPECT_EQ(h.liberadoMestre, QStringLiteral("N"));
            // Two display lines of 16 characters each, padded to centre the text.
            EXPECT_EQ(t.v.MensagemPadrao,
                      QStringLiteral(" ACESSO NEGADO  ") + QStringLiteral(" DUPLA ENTRADA  "));
        } else {
            // 99 stands in for the scripted 3, which never came back because the call threw.
            EXPECT_EQ(h.codErro, 99);
            // The terminal is open ("I") and the read has the entry complement, so "E" was asked;
            // the scripted "S" was never received.
            EXPECT_EQ(h.sentido, QChar(u'E'));  // the direction asked
            EXPECT_EQ(h.codPedestre, 0);
            EXPECT_EQ(h.tipoPedestre, QStringLiteral("P"));
            EXPECT_EQ(t.v.MensagemPadrao, QStringLiteral("    FALHA NO         ACESSO     "));
            const QStringList linhas = t.log.linhas();
            // Searched for anywhere in the log, since the line meant for the operator is written
            // after it and is the last one.
            EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [](const QString& l) {
                return l.endsWith(QStringLiteral(
                    "ERRO - Erro ao processar acesso crachá: 0000000000000077. (conexão perdida)"));
            })) << linhas.join('\n').toStdString();
            // The operator sees what the terminal showed.
            EXPECT_TRUE(linhas.last().endsWith(QStringLiteral("crachá 77 - FALHA NO / ACESSO")))
                << linhas.last().toStdString();
        }
        // Cleared for the next one; the terminal's own settings stay.
        EXPECT_TRUE(t.v.DadosAcesso.Cracha.isEmpty());
        EXPECT_EQ(t.v.DadosAcesso.LiberadoMestre, QStringLiteral("N"));
        EXPECT_EQ(t.v.DadosAcesso.SentidoOperacao, QStringLiteral("I"));
    }
}

// Result 2 is a refusal, which is recorded at once, and that write is what throws. The exception
// must not leave the step: the terminal has to end in a state from which it can go on.
TEST(ValidationFailureTest, AStepThatFailsDropsTheTicketAndGoesBackToTheStandardMessage) {
    Validacao t;
    t.dm.resultado = 2;
    t.dm.historicoFalha = true;
    // Queued before validar() appends 1001, so 2002 is at the head and is the ticket that fails.
    t.v.ListaDeBilhetesOnLine.Adicionar(Validacao::leitura(QStringLiteral("2002")));
    t.validar(Validacao::leitura(QStringLiteral("1001")));
    EXPECT_EQ(t.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
    EXPECT_EQ(t.v.EstadoAnterior, ESTADO_VALIDAR_ACESSO);
    // The refusal text had no record behind it, so the display returns to the standard message.
    EXPECT_EQ(t.v.MensagemPadrao, t.v.MensagemPadraoOn());
    // The failed ticket is gone, the one behind it waits its turn.
    ASSERT_EQ(t.v.ListaDeBilhetesOnLine.count(), 1);
    EXPECT_EQ(t.v.ListaDeBilhetesOnLine.getBilhete(0)->Cartao, QStringLiteral("1001"));
    EXPECT_TRUE(t.v.DadosAcesso.Cracha.isEmpty());
    EXPECT_TRUE(t.log.linhas().last().contains(QStringLiteral("crachá 2002")));
    EXPECT_TRUE(t.log.linhas().last().contains(QStringLiteral("histórico indisponível")));
}

// The context is built by hand because validar() would add a ticket. The step must cope with an
// empty queue and ask the database nothing.
TEST(ValidationFailureTest, AnEmptyListGoesBackToPolling) {
    Validacao t;
    changeState(t.v, ESTADO_VALIDAR_ACESSO);
    StepContext ctx{.vexa = t.v, .comunicacao = t.link, .dm = t.dm, .ui = t.ui, .log = t.log};
    PASSO_ESTADO_VALIDAR_ACESSO(ctx);
    EXPECT_EQ(t.v.EstadoAtual, ESTADO_POLLING);
    EXPECT_TRUE(t.dm.pedidos.isEmpty());
}

// Supplies the driver with a single terminal, code 3, the number later used to look it up in the
// roster and to raise its events. Settings are left as the caller passed them.
class OneTerminal final : public TerminalSource {
  public:
    bool lerConfigs(GeneralSettings&, QString*) override { return true; }
    bool lerTerminais(QList<TerminalRow>& linhas, QString*) override {
        TerminalRow linha;
        linha.codTerminal = 3;
        linha.modeloTerminal = QStringLiteral("Orbita");
        linha.acionamentoLeitor1 = Acionamento_Catraca_Entrada;
        linhas = {linha};
        return true;
    }
};

// Through the driver: a read whose decision fails leaves the terminal on its way back to
// polling and keep-alive, never in the validation state with the same ticket.
TEST(ValidationFailureTest, TerminalKeepsPollingAfterAFailedDecision) {
    ensureApp();
    ManualClock relogio;
    // Declared after the clock it installs, so it is destroyed first and never refers to a dead
    // clock.
    ScopedClock escopo(relogio);
    FakeVexaInterface link;
    ScriptedDatabase dm;
    OneTerminal fonte;
    HeadlessUi ui;
    EventLog log(100);
    MachineDriver driver(link, dm, fonte, ui, log, {}, defaultStepTable(), false);
    driver.IniciaComunicacao();
    ASSERT_TRUE(waitFor([&] { return driver.loopAtivo(); }, 1000));
    TVexa& v = *driver.roster().getVexaPorID(3);
    v.VersaoVexa.VersaoFirmwareSuperior = 6;
    // Puts the terminal straight into polling, skipping the connection sequence.
    changeState(v, ESTADO_POLLING);
    // Starts the keep-alive interval now, so the next pass takes the ticket and does not send a
    // ping.
    v.TempoInicialPingOnLine = Now();

    dm.resultado = 2;
    dm.historicoFalha = true;
    link.raiseTicket(
        3, sim::encodeOnlineTicket(Origem_VIA_LEITOR1, Complemento_ENTRADA, QStringLiteral("1001"),
                                   QDateTime::currentDateTime()));
    driver.runOnePass();  // polling takes it
    EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
    driver.runOnePass();  // the decision fails
    EXPECT_EQ(v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
    // Standard message and inputs, each acknowledged, then polling again.
    for (quint8 comando : {CMD::CMD_MENSAGEM_PADRAO, CMD::CMD_FORMAS_ENTRADA}) {
        // A pass sends one command and parks the terminal in the waiting state until that same
        // command is acknowledged. The order of the two commands is part of what is checked.
        driver.runOnePass();
        ASSERT_EQ(v.EstadoAtual, ESTADO_ESPERA);
        ASSERT_EQ(link.lastCall()->comando, comando);
        link.raiseAck(3, comando);
    }
    // No pass runs after the last acknowledgement, so the acknowledgement itself brings the
    // terminal back to polling.
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    // Time moves only by hand here; six seconds are enough to make the keep-alive due.
    relogio.advanceSeconds(6);
    driver.runOnePass();
    driver.runOnePass();
    EXPECT_EQ(link.lastCall()->comando, CMD::CMD_PING_ONLINE);
    EXPECT_EQ(dm.pedidos.size(), 1);  // the failed ticket was never read again
}

TEST(OnlineQueueTest, ABusyTerminalKeepsOnlyTheNewestReads) {
    ensureApp();
    TListaDeVexas roster;
    auto vexa = std::make_unique<TVexa>();
    vexa->Numero = 4;
    TVexa& v = *roster.Adicionar(std::move(vexa));
    ScriptedDatabase dm;
    EventLog log(100);
    EventIntake intake(roster, dm, log);
    // Three reads over the limit, so exactly reads 1, 2 and 3 are pushed out. If the limit were
    // 10, 13 reads would leave 4 to 13.
    const int total = EventIntake::kLimiteBilhetesOnLine + 3;
    for (int i = 1; i <= total; ++i)
        intake.VexaTicket(4,
                          sim::encodeOnlineTicket(Origem_VIA_LEITOR1, 1, QString::number(i),
                                                  QDateTime::currentDateTime()),
                          false);
    // Stops the test on a wrong count, since the checks below index into the list.
    ASSERT_EQ(v.ListaDeBilhetesOnLine.count(), EventIntake::kLimiteBilhetesOnLine);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.getBilhete(0)->Cartao, QStringLiteral("4"));
    EXPECT_EQ(v.ListaDeBilhetesOnLine.getBilhete(EventIntake::kLimiteBilhetesOnLine - 1)->Cartao,
              QString::number(total));
    // The oldest read goes each time, so the last drop, caused by the final read, is number 3.
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("bilhete 3 descartado")));
}

}  // namespace
}  // namespace zelvar::test
