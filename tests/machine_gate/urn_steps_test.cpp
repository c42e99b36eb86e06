// The collector urn: its message, and the watch that waits for the card.

#include <gtest/gtest.h>

#include "common/text_helpers.h"
#include "machine/steps_release.h"
#include "protocol/constantes.h"
#include "urn_gate_bench.h"

namespace zelvar::test {
namespace {

// Drives the urn's steps, and the recording done when communication stops, against a bench with
// its own clock, link and database. The watch tests put the terminal in its state with an access
// pending, queue tickets, visit once and then compare state, queue, history rows and sent
// commands. On a collector the urn's ticket writes the history row at once, while on a turnstile
// the access stays pending until the rotation watch records it. The stop tests go round the step
// table and call the two recording functions directly. The zero below marks a row that queues no
// ticket.
constexpr quint8 kNenhum = 0;

// The step sends its message and parks the terminal in ESTADO_ESPERA with relay 2 as the next
// state, so the urn is opened only after the message has been acknowledged.
TEST(UrnMessage, SendsRecolhendoCartaoOnLineTwoThenWaitsForRelayTwo) {
    UrnGateBench b;
    changeState(b.v, ESTADO_ENVIA_MSG_URNA);
    b.visitar();
    ASSERT_NE(b.ultimo(), nullptr);
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_MENSAGEM_PADRAO);
    QByteArray esperado(33, ' ');
    esperado[0] = char(254);
    // The text is exactly 16 characters and fills bytes 16 to 31, between 254 at byte 0 and 255 at
    // byte 32. A text of another length would change the size of the array and the block would no
    // longer be 33 bytes.
    esperado.replace(16, 16, "RECOLHENDO CART.");
    esperado[32] = char(255);
    EXPECT_EQ(b.ultimo()->pacote.toHex(), esperado.toHex());
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_ACIONAR_RELE2);
    EXPECT_EQ(b.v.EstadoAnterior, ESTADO_ENVIA_MSG_URNA);
    EXPECT_EQ(b.v.TempoInicialMensagem, Now());
}

TEST(UrnMessage, ARefusedSendIsRetriedAndTheFourthReconnects) {
    UrnGateBench b;
    b.link.setRefuse(true);
    changeState(b.v, ESTADO_ENVIA_MSG_URNA);
    // Three refusals leave the state as it was, so the next visit sends again; the visit after the
    // loop is the fourth refusal and gives up on the connection.
    for (int i = 0; i < 3; ++i) {
        b.visitar();
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIA_MSG_URNA);
    }
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_RECONECTAR);
}

struct Urna {
    const char* nome;
    int acionamento;
    bool catraca;
    quint8 origem;    // the ticket waiting at the visit; kNenhum for none
    double segundos;  // since the urn opened (and since the last ping)
    Estado estado;
    int historicos;
    // Has three meanings: nullptr expects the two-line cancelled text, an empty string leaves the
    // message unchecked, and anything else is the exact text expected.
    const char* mensagem;
    // Read from DadosAcesso.Cracha, which is empty once the access has been recorded or cancelled.
    bool pendente;  // the access stays pending for the rotation watch
    bool led;       // green LED sent at once
};

// The order of the checks shows in the rows where two things are due together. A card at 7.5 s is
// still taken although the 7 s limit has passed, and at 7 s with no card the cancellation comes
// before the keep-alive, which has been due since 3 s. At 2.9 s neither happens.
TEST(UrnWatch, TheCardReleasesAnythingElseOrTheLimitCancels) {
    const QString cancelado =
        Centraliza16(QStringLiteral("ACESSO")) + Centraliza16(QStringLiteral("CANCELADO"));
    const Urna casos[] = {
        {"card into a collector urn: final now", Acionamento_Coletor_Urna, false, Origem_URNA, 1,
         ESTADO_BLOQUEAR_ENTRADAS, 1, "Acesso liberado ", false, true},
        {"card into a turnstile's urn: the rotation records it", Acionamento_Catraca_Urna, true,
         Origem_URNA, 1, ESTADO_BLOQUEAR_ENTRADAS, 0, "Acesso liberado ", true, true},
        {"a read while the urn is open cancels", Acionamento_Coletor_Urna, false,
         Origem_VIA_LEITOR1, 1, ESTADO_ENVIAR_MSG_ACESSO_NEGADO, 0, nullptr, false, false},
        {"no card within 7 s cancels", Acionamento_Catraca_Urna, true, kNenhum, 7,
         ESTADO_ENVIAR_MSG_ACESSO_NEGADO, 0, nullptr, false, false},
        {"card and limit in the same pass: the card wins", Acionamento_Coletor_Urna, false,
         Origem_URNA, 7.5, ESTADO_BLOQUEAR_ENTRADAS, 1, "Acesso liberado ", false, true},
        {"card and limit in the same pass on a turnstile", Acionamento_Catraca_Urna, true,
         Origem_URNA, 9, ESTADO_BLOQUEAR_ENTRADAS, 0, "Acesso liberado ", true, true},
        {"quiet for 2 s: still waiting", Acionamento_Coletor_Urna, false, kNenhum, 2.9,
         ESTADO_MONITORA_URNA, 0, "", true, false},
        {"quiet for 3 s: a keep-alive", Acionamento_Coletor_Urna, false, kNenhum, 3,
         ESTADO_ENVIAR_PING_ONLINE, 0, "", true, false},
    };
    for (const Urna& c : casos) {
        UrnGateBench b;
        b.v.AcionamentoIndex = c.acionamento;
        b.v.Catraca = c.catraca;
        b.v.Urna = true;
        b.acessoPendente();
        // Both timers start at the same instant, so the one figure in the row measures the urn's
        // limit and the keep-alive interval alike.
        b.v.tempoRecolheCartao = Now();
        b.v.TempoInicialPingOnLine = Now();
        changeState(b.v, ESTADO_MONITORA_URNA);
        b.relogio.advanceSeconds(c.segundos);
        // Queued after the clock has moved, so the visit finds the ticket and an expired limit at
        // the same time.
        if (c.origem != kNenhum) b.bilhete(c.origem);
        b.visitar();

        EXPECT_EQ(b.v.EstadoAtual, c.estado) << c.nome;
        // The ticket is consumed in each outcome, also when it is a read that cancels; one left
        // behind would be met by a later step.
        EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0) << c.nome;
        const QString mensagem = c.mensagem ? QString::fromLatin1(c.mensagem) : cancelado;
        if (!mensagem.isEmpty()) {
            EXPECT_EQ(b.v.MensagemPadrao, mensagem) << c.nome;
        }
        EXPECT_EQ(!b.v.DadosAcesso.Cracha.isEmpty(), c.pendente) << c.nome;
        // Guards the index below. An ASSERT returns from the whole test, so a failure here also
        // skips the remaining rows.
        ASSERT_EQ(b.dm.historicos.size(), c.historicos) << c.nome;
        if (c.historicos) {
            const HistoricoPassagem& h = b.dm.historicos[0];
            EXPECT_EQ(h.cracha, "0000000000001011") << c.nome;
            EXPECT_EQ(h.sentido, u'S') << c.nome;
            EXPECT_EQ(h.estado, u'L') << c.nome;
            EXPECT_EQ(h.codErro, 0) << c.nome;
            EXPECT_EQ(h.origem, "T") << c.nome;
            EXPECT_EQ(h.tipoAcesso, "Acesso") << c.nome;
            EXPECT_EQ(h.tipoPedestre, "V") << c.nome;
            // Comparing the whole list shows that the badge was checked once and under the same
            // number as the history row.
            EXPECT_EQ(b.dm.crachasChecados, QStringList{"0000000000001011"}) << c.nome;
        } else {
            // On a turnstile the check is not lost but postponed: AcessoUrna stays set, and the
            // rotation watch checks the badge when it records the passage.
            EXPECT_TRUE(b.dm.crachasChecados.isEmpty()) << c.nome;
        }
        if (c.estado == ESTADO_BLOQUEAR_ENTRADAS) {
            // Input blocking is a shared step that goes on to whatever EstadoProximoBloqueio
            // names, so the watch has to set it before handing over.
            EXPECT_EQ(b.v.EstadoProximoBloqueio, ESTADO_ENVIO_BIP_CURTO) << c.nome;
            EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORA_URNA) << c.nome;
        }
        if (c.pendente && c.estado == ESTADO_BLOQUEAR_ENTRADAS) {
            EXPECT_TRUE(b.v.DadosAcesso.AcessoUrna) << c.nome;
        }
        if (c.estado == ESTADO_ENVIAR_PING_ONLINE) {
            // The keep-alive step goes on to EstadoProximo, so naming the watch there brings the
            // terminal back to the open urn.
            EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORA_URNA) << c.nome;
            EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORA_URNA) << c.nome;
        }
        // The LED is the only command the watch itself sends: bare, no data.
        ASSERT_EQ(b.envios(), c.led ? 1 : 0) << c.nome;
        if (c.led) {
            EXPECT_EQ(b.ultimo()->comando, CMD::CMD_ACIONAR_LED_VERDE) << c.nome;
            EXPECT_TRUE(b.ultimo()->pacote.isEmpty()) << c.nome;
        }
    }
}

// A read that came before the card (the same badge again, another badge) does not cancel
// an access whose card is already in the urn: the card wins and its passage is recorded;
// the read is dropped with a line.
TEST(UrnWatch, ACardQueuedBehindAReadIsStillTaken) {
    // The first value is the badge of the pending access itself, the second belongs to someone
    // else; neither may cancel.
    for (const char* cracha : {"0000000000001011", "2002"}) {
        SCOPED_TRACE(cracha);
        UrnGateBench b;
        b.v.AcionamentoIndex = Acionamento_Coletor_Urna;
        b.v.Urna = true;
        b.acessoPendente();
        b.v.tempoRecolheCartao = Now();
        changeState(b.v, ESTADO_MONITORA_URNA);
        // The read goes in ahead of the card. Alone it would cancel the access, as the table above
        // shows, so the watch has to look through the queue for the card before it acts on a read.
        b.v.ListaDeBilhetesOnLine.Adicionar(
            bilheteOnline(Origem_VIA_LEITOR1, 0, QString::fromLatin1(cracha)));
        b.bilhete(Origem_URNA);
        b.visitar();
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_BLOQUEAR_ENTRADAS);
        EXPECT_EQ(b.v.MensagemPadrao, "Acesso liberado ");
        ASSERT_EQ(b.dm.historicos.size(), 1);
        EXPECT_EQ(b.dm.historicos[0].estado, u'L');
        EXPECT_EQ(b.dm.historicos[0].sentido, u'S');
        EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
        EXPECT_TRUE(b.log.linhas().join('\n').contains(
            QStringLiteral("Vexa 4: leitura do crachá %1 durante a liberação descartada.")
                .arg(QString::fromLatin1(cracha))));
    }
}

// Communication stops with the passage's ticket already queued and not yet visited: it
// is recorded as the watch would record it, nothing is sent, and only once.
TEST(StopFlush, APassageQueuedOnItsWatchIsRecordedBeforeTheStop) {
    // The pair of states decides whether a passage may be recorded. ESTADO_ESPERA or the
    // keep-alive with the rotation watch as next state counts as being on the watch, but
    // ESTADO_ESPERA before ESTADO_LIBERAR_CATRACA does not, because the turnstile has not been
    // released yet.
    const struct {
        const char* nome;
        int acionamento;
        Estado atual, proximo;
        QList<TBilhete> fila;
        const char* gravado;  // "direction;state", or "" for nothing
    } casos[] = {
        {"rotation on the watch",
         Acionamento_Catraca_Entrada_E_Saida,
         ESTADO_MONITORAR_GIRO_CATRACA,
         ESTADO_MONITORAR_GIRO_CATRACA,
         {bilheteOnline(Origem_VIA_LEITOR1, 0, "2002"),
          bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1)},
         "E;L"},
        {"rotation while the release awaits its acknowledgement",
         Acionamento_Catraca_Entrada_E_Saida,
         ESTADO_ESPERA,
         ESTADO_MONITORAR_GIRO_CATRACA,
         {bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 0)},
         "S;L"},
        {"end of release time on the watch's keep-alive",
         Acionamento_Catraca_Entrada_E_Saida,
         ESTADO_ENVIAR_PING_ONLINE,
         ESTADO_MONITORAR_GIRO_CATRACA,
         {bilheteOnline(Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, 0)},
         "E;B"},
        {"a read only: nothing",
         Acionamento_Catraca_Entrada_E_Saida,
         ESTADO_MONITORAR_GIRO_CATRACA,
         ESTADO_MONITORAR_GIRO_CATRACA,
         {bilheteOnline(Origem_VIA_LEITOR1, 0, "2002")},
         ""},
        {"rotation before the release went out: nothing",
         Acionamento_Catraca_Entrada_E_Saida,
         ESTADO_ESPERA,
         ESTADO_LIBERAR_CATRACA,
         {bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1)},
         ""},
        {"card into an open collector urn",
         Acionamento_Coletor_Urna,
         ESTADO_MONITORA_URNA,
         ESTADO_MONITORA_URNA,
         {bilheteOnline(Origem_VIA_LEITOR1, 0, "2002"), bilheteOnline(Origem_URNA, 0)},
         "S;L"},
        {"gate: both sensors through",
         Acionamento_Cancela,
         ESTADO_MONITORAR_EVENTO_SENSOR,
         ESTADO_MONITORAR_EVENTO_SENSOR,
         {bilheteOnline(Origem_EVENTO_SENSOR1, Complemento_ENTRADA),
          bilheteOnline(Origem_EVENTO_SENSOR2, Complemento_ENTRADA),
          bilheteOnline(Origem_EVENTO_SENSOR2, Complemento_SAIDA)},
         "E;L"},
        {"gate: sensor two still open: nothing",
         Acionamento_Cancela,
         ESTADO_MONITORAR_EVENTO_SENSOR,
         ESTADO_MONITORAR_EVENTO_SENSOR,
         {bilheteOnline(Origem_EVENTO_SENSOR1, Complemento_ENTRADA),
          bilheteOnline(Origem_EVENTO_SENSOR2, Complemento_ENTRADA)},
         ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        UrnGateBench b;
        b.v.AcionamentoIndex = c.acionamento;
        b.v.Catraca = c.acionamento == Acionamento_Catraca_Entrada_E_Saida;
        b.acessoPendente();
        // Sets both states together, since the recording functions are judged on the pair and not
        // on the current state alone.
        changeState(b.v, {.EstadoAtual = c.atual, .EstadoProximo = c.proximo});
        for (const TBilhete& t : c.fila) b.v.ListaDeBilhetesOnLine.Adicionar(t);
        StepContext ctx{b.v, b.link, b.dm, b.ui, b.log};
        // The second function runs only if the first recorded nothing, so one passage cannot be
        // written by both.
        const bool gravou = gravarGiroRecebido(ctx) || gravarUrnaOuCancelaRecebida(ctx);
        EXPECT_EQ(b.envios(), 0);
        EXPECT_EQ(b.v.EstadoAtual, c.atual) << "the stop changes no state";
        if (QString::fromLatin1(c.gravado).isEmpty()) {
            EXPECT_FALSE(gravou);
            EXPECT_TRUE(b.dm.historicos.isEmpty());
            // With nothing recorded the access must stay pending, because clearing it would lose a
            // passage that has not happened yet.
            EXPECT_FALSE(b.v.DadosAcesso.Cracha.isEmpty());
            continue;
        }
        EXPECT_TRUE(gravou);
        ASSERT_EQ(b.dm.historicos.size(), 1);
        const HistoricoPassagem& h = b.dm.historicos[0];
        // Joins direction and state into the form used by the rows: a rotation with complement 1
        // gives "E;L", an expired release time "E;B".
        EXPECT_EQ(QStringLiteral("%1;%2").arg(h.sentido).arg(h.estado), c.gravado);
        EXPECT_EQ(h.cracha, "0000000000001011");
        // Clearing the pending badge goes with the recording, and the repeated call below must
        // then find nothing to write.
        EXPECT_TRUE(b.v.DadosAcesso.Cracha.isEmpty());
        // Asked again (the server stops twice): nothing more.
        EXPECT_FALSE(gravarGiroRecebido(ctx) || gravarUrnaOuCancelaRecebida(ctx));
        EXPECT_EQ(b.dm.historicos.size(), 1);
    }
}

TEST(UrnWatch, ABadgeCheckThatFailsIsLoggedAndTheAccessStillRecorded) {
    UrnGateBench b;
    b.v.AcionamentoIndex = Acionamento_Coletor_Urna;
    b.acessoPendente();
    b.v.tempoRecolheCartao = Now();
    // Only the badge check fails here. Its error has to be caught apart from the history write, or
    // a passage that did take place would go unrecorded.
    b.dm.falharChecagem = true;
    changeState(b.v, ESTADO_MONITORA_URNA);
    b.bilhete(Origem_URNA);
    b.visitar();
    EXPECT_EQ(b.dm.historicos.size(), 1);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_BLOQUEAR_ENTRADAS);
    EXPECT_TRUE(b.log.linhas().join('\n').contains(
        "ERRO - Erro ao verificar desalibitação do crachá: 0000000000001011. (sem conexão)"));
}

TEST(UrnWatch, AFailureStartsTheTerminalOverFromTheConnection) {
    UrnGateBench b;
    b.v.AcionamentoIndex = Acionamento_Coletor_Urna;
    b.acessoPendente();
    b.v.tempoRecolheCartao = Now();
    // Here the history write itself fails, and the access cannot be completed.
    b.dm.falharHistorico = true;
    changeState(b.v, ESTADO_MONITORA_URNA);
    b.bilhete(Origem_URNA);
    b.visitar();
    // The urn's watch goes to ESTADO_CONECTAR, whereas the rotation watch answers the same failure
    // with ESTADO_RECONECTAR.
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_CONECTAR);
    // The ticket is already out of the queue when the write fails, so it is not processed again
    // after the new connection.
    EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
}

}  // namespace
}  // namespace zelvar::test
