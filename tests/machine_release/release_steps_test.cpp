// The steps that carry a decision out: release direction, rotation watch, the display
// blocks they send, and the signal steps around them.

#include <gtest/gtest.h>

#include "protocol/constantes.h"
#include "release_bench.h"
#include "support/retry_count.h"

namespace zelvar::test {
namespace {

// Checks the steps that carry out an access decision: the messages, lights and beeps, the relays,
// the turnstile release and the watch that records the passage. Each case gets a fresh
// ReleaseBench, sets the fields the step reads, enters the state with changeState and visits by
// hand. A sending step normally leaves the terminal in ESTADO_ESPERA with EstadoProximo naming
// what follows the acknowledgement, while relays and watches change state directly. The watches
// take their input from ListaDeBilhetesOnLine and measure quiet time from TempoInicialPingOnLine,
// so tests move the manual clock before the visit. The constants below shorten the three release
// commands for the tables.
constexpr quint8 S1 = CMD::CMD_LIBERA_CATRACA_SENTIDO1;
constexpr quint8 S2 = CMD::CMD_LIBERA_CATRACA_SENTIDO2;
constexpr quint8 AMBOS = CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS;

// One row of the release rules. The expected command depends on the forced direction first, then
// on the turnstile function together with the deductive flag, the decided direction and
// OptDireita.
struct Liberacao {
    const char* nome;
    quint8 acionamento1;
    bool dedutivo;
    bool optDireita;
    // "E" is an entry and "S" an exit; "I" and "A" name no single direction and so release both
    // ways under the deductive rule.
    const char* sentido;
    const char* forcado;  // SentidoF9F10 of a release from the main application; "" none
    quint8 comando;
};

// A forced direction beats the decided one: decided "S" with forced "E" sends S1, and S2 when the
// senses are swapped. Without it, the two-way function follows the decision only if access is
// deductive; otherwise it releases both ways. The entry function gives S2 and the exit function
// S1, the reverse of the forced directions, so the two mappings must not be merged.
TEST(ReleaseStep, SendsTheCommandOfTheFirstMatchingRule) {
    const Liberacao casos[] = {
        {"forced exit", FncAcionamento_ACIONA_REGISTRO_SAIDA, false, false, "E", "S", S2},
        {"forced exit, senses swapped", FncAcionamento_ACIONA_REGISTRO_SAIDA, false, true, "E", "S",
         S1},
        {"forced entry", FncAcionamento_ACIONA_REGISTRO_ENTRADA, true, false, "S", "E", S1},
        {"forced entry, senses swapped", FncAcionamento_ACIONA_REGISTRO_ENTRADA, false, true, "S",
         "E", S2},
        {"forced, any other value is an entry", FncAcionamento_ACIONA_REGISTRO_ENTRADA, false,
         false, "S", "X", S1},
        {"deductive entry", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true, false, "E", "",
         S1},
        {"deductive entry, senses swapped", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true,
         true, "E", "", S2},
        {"deductive exit", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true, false, "S", "",
         S2},
        {"deductive exit, senses swapped", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true,
         true, "S", "", S1},
        {"deductive, undetermined", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true, false,
         "I", "", AMBOS},
        {"deductive, any sense", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, true, true, "A",
         "", AMBOS},
        {"two-way, not deductive", FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA, false, false,
         "E", "", AMBOS},
        {"entry function", FncAcionamento_ACIONA_REGISTRO_ENTRADA, false, false, "E", "", S2},
        {"exit function, OptDireita not looked at", FncAcionamento_ACIONA_REGISTRO_SAIDA, false,
         true, "S", "", S1},
        {"exit free", FncAcionamento_CATRACA_SAIDA_LIBERADA, false, false, "E", "", S2},
        {"entry free", FncAcionamento_CATRACA_ENTRADA_LIBERADA, false, true, "S", "", S1},
        // No rule names these: a turnstile free both ways is released both ways, one
        // without a turnstile function only the way the access was decided for.
        {"free both ways", FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS, false, false, "E", "",
         AMBOS},
        {"free both ways, recorded",
         FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS_MARCACAO_REGISTRO, false, false, "S", "",
         AMBOS},
        {"no function, entry", FncAcionamento_NAO_UTILIZADO, false, false, "E", "", S1},
        {"no function, exit, senses swapped", FncAcionamento_NAO_UTILIZADO, false, true, "S", "",
         S1},
    };
    for (const Liberacao& c : casos) {
        ReleaseBench b;
        b.v.Catraca = true;
        b.v.OptDireita = c.optDireita;
        b.v.Configuracao.Acionamento1 = c.acionamento1;
        b.v.Configuracao.AcessoDedutivo = c.dedutivo;
        b.v.DadosAcesso.Sentido = QString::fromLatin1(c.sentido);
        b.v.DadosAcesso.SentidoF9F10 = QString::fromLatin1(c.forcado);
        // Derived from the forced direction, because SentidoF9F10 has effect only together with
        // this flag; the next test separates the two.
        b.v.DadosAcesso.SolicitacaoSoftware = *c.forcado != '\0';
        changeState(b.v, ESTADO_LIBERAR_CATRACA);
        b.visitar();
        // Stops before the null record is dereferenced if the step sent nothing.
        ASSERT_NE(b.ultimo(), nullptr) << c.nome;
        EXPECT_EQ(b.ultimo()->comando, c.comando) << c.nome;
        EXPECT_TRUE(b.ultimo()->pacote.isEmpty()) << c.nome;
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA) << c.nome;
        // The rotation watch is named already at sending time and is entered with the
        // acknowledgement.
        EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORAR_GIRO_CATRACA) << c.nome;
        EXPECT_EQ(b.v.EstadoAnterior, ESTADO_LIBERAR_CATRACA) << c.nome;
    }
}

// A leftover direction must not steer a later access. "S" would give S2 if it were obeyed; with
// the flag off the exit function applies and gives S1. The rule is called directly, so no link or
// state is involved.
TEST(ReleaseStep, AForcedDirectionCountsOnlyForAReleaseFromTheMainApplication) {
    ReleaseBench b;
    b.v.Configuracao.Acionamento1 = FncAcionamento_ACIONA_REGISTRO_SAIDA;
    b.v.DadosAcesso.SentidoF9F10 = QStringLiteral("S");
    b.v.DadosAcesso.SolicitacaoSoftware = false;
    EXPECT_EQ(comandoLiberacao(b.v), S1);
}

// A ticket that ends the watch and the history row it must produce. The requested direction
// matters only when nobody passed; for a turn or a card in the urn the row's direction comes from
// the ticket and OptDireita.
struct Giro {
    const char* nome;
    quint8 origem;
    quint8 complemento;
    bool optDireita;
    const char* sentidoPedido;
    bool urna;
    QChar sentido;
    QChar estado;
    quint8 codErro;
};

// What is recorded is the way the turnstile really turned: complement 0 is an exit and 1 an entry,
// exchanged by OptDireita. That is why the first row asks for "E" and records 'S'. When the
// release time ends without a turn there is nothing to observe, so the requested direction is kept
// without swapping, "I" becomes an entry, and the row carries state 'B' with code 54.
TEST(RotationWatch, RecordsThePassageOnceAndReturnsToTheStandardMessage) {
    const Giro casos[] = {
        {"turned, complement 0", Origem_GIRO_DA_CATRACA_KORVEL, 0, false, "E", false, u'S', u'L',
         0},
        {"turned, complement 1", Origem_GIRO_DA_CATRACA_KORVEL, 1, false, "S", false, u'E', u'L',
         0},
        {"turned, complement 0, swapped", Origem_GIRO_DA_CATRACA_KORVEL, 0, true, "S", false, u'E',
         u'L', 0},
        {"turned, complement 1, swapped", Origem_GIRO_DA_CATRACA_KORVEL, 1, true, "E", false, u'S',
         u'L', 0},
        {"card into the urn", Origem_URNA, 0, false, "S", true, u'E', u'L', 0},
        {"card into the urn, swapped", Origem_URNA, 3, true, "E", true, u'S', u'L', 0},
        {"nobody passed: the requested exit", Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, 0, true, "S",
         false, u'S', u'B', 54},
        {"nobody passed: undetermined is an entry", Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, 0, false,
         "I", true, u'E', u'B', 54},
    };
    for (const Giro& c : casos) {
        ReleaseBench b;
        b.v.OptDireita = c.optDireita;
        b.v.MensagemPadrao = QStringLiteral("Acesso liberado ");
        // A reference to the terminal's own record, so the check after the visit sees it being
        // cleared and not an old copy.
        TSolicitacaoAcesso& d = b.v.DadosAcesso;
        d.Cracha = QStringLiteral("1001");
        d.CodPedestre = 17;
        d.CodEmpresa = 3;
        d.Local_Visita = 5;
        d.Tipo_Pedestre = QStringLiteral("V");
        d.Tabela = 2;
        d.Canal_Leitor = 1;
        d.CodVeiculo = 9;
        d.LiberadoMestre = QStringLiteral("S");
        d.Sentido = QString::fromLatin1(c.sentidoPedido);
        d.AcessoUrna = c.urna;
        // Starts with refusals already counted, so the zero expected below proves a reset and not
        // just an untouched counter.
        refusedSoFar(b.v, 2);
        changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
        b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(c.origem, c.complemento));
        // Three seconds are too few for the keep-alive but enough to tell a restarted timer, and
        // the time of the passage, from the values at the start.
        b.relogio.advanceSeconds(3);
        b.visitar();

        ASSERT_EQ(b.dm.historicos.size(), 1) << c.nome;
        const HistoricoPassagem& h = b.dm.historicos[0];
        EXPECT_EQ(h.sentido, c.sentido) << c.nome;
        EXPECT_EQ(h.estado, c.estado) << c.nome;
        EXPECT_EQ(h.codErro, c.codErro) << c.nome;
        EXPECT_EQ(h.cracha, "1001");
        EXPECT_EQ(h.codPedestre, 17);
        EXPECT_EQ(h.codEmpresa, 3);
        EXPECT_EQ(h.localVisita, 5);
        EXPECT_EQ(h.tipoPedestre, "V");
        EXPECT_EQ(h.tabela, 2);
        EXPECT_EQ(h.canalLeitor, 1);
        EXPECT_EQ(h.codVeiculo, 9);
        EXPECT_EQ(h.liberadoMestre, "S");
        EXPECT_EQ(h.numTerminal, 4);
        EXPECT_EQ(h.tipoAcesso, "Acesso");
        EXPECT_EQ(h.origem, "T");
        EXPECT_FALSE(h.importando);
        EXPECT_EQ(h.horarioPassagem, b.relogio.nowDateTime());
        // The badge check depends on AcessoUrna and not on the outcome: the last row has nobody
        // passing, yet its badge is checked.
        EXPECT_EQ(b.dm.crachasChecados, c.urna ? QStringList{"1001"} : QStringList{}) << c.nome;

        EXPECT_TRUE(d.Cracha.isEmpty()) << c.nome;  // the pending record is cleared
        EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
        EXPECT_EQ(b.v.CountTentativasEnvioComando, 0);
        // Restarting the timer gives the next wait a full quiet interval.
        EXPECT_EQ(b.v.TempoInicialPingOnLine, Now());
        // The released text gives way to the terminal's own standard message, which the next step
        // is going to send.
        EXPECT_EQ(b.v.MensagemPadrao, b.v.MensagemPadraoOn());
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
        EXPECT_EQ(b.v.EstadoProximo, ESTADO_ENVIAR_MSG_PADRAO);
        EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORAR_GIRO_CATRACA);
        EXPECT_EQ(b.envios(), 0);  // the watch itself sends nothing
    }
}

// Another read while the turnstile is open (the same badge again, another badge, read
// during the release or queued while it was being sent) never ends the watch: it is
// dropped with a line, the released message stays, and the rotation is recorded.
TEST(RotationWatch, AnotherReadDuringTheReleaseIsDroppedAndTheRotationStillRecorded) {
    // Tickets that may arrive while the turnstile is open but do not end the release, with the log
    // line each of them leaves.
    const struct {
        const char* nome;
        QList<TBilhete> antes;  // what reaches the watch before the rotation
        QStringList linhas;     // the log lines they leave
        bool ilegivel = false;  // a read that could not be decoded waits for its answer
    } casos[] = {
        {"the same badge again",
         {bilheteOnline(Origem_VIA_LEITOR1, 0, "1001")},
         {"Vexa 4: leitura do crachá 1001 durante a liberação descartada."}},
        {"another badge",
         {bilheteOnline(Origem_VIA_LEITOR1, 0, "2002")},
         {"Vexa 4: leitura do crachá 2002 durante a liberação descartada."}},
        {"a keypad entry and a read of reader 2",
         {bilheteOnline(Origem_VIA_TECLADO, Complemento_CONFIRMA_VIA_TECLADO, "77"),
          bilheteOnline(Origem_VIA_LEITOR2, 1, "2002")},
         {"Vexa 4: leitura do crachá 77 durante a liberação descartada.",
          "Vexa 4: leitura do crachá 2002 durante a liberação descartada."}},
        {"the turnstile's own sensor",
         {bilheteOnline(Origem_SENSOR_DA_CATRACA, 0, "")},
         {"Vexa 4: evento de origem 4 durante a liberação descartado."}},
        {"a read that could not be decoded",
         {},
         {"Vexa 4: leitura ilegível descartada, passagem em curso"},
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ReleaseBench b;
        b.v.DadosAcesso.Cracha = QStringLiteral("1001");
        b.v.MensagemPadrao = QStringLiteral("Acesso liberado ");
        changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
        for (const TBilhete& t : c.antes) b.v.ListaDeBilhetesOnLine.Adicionar(t);
        // An undecodable read arrives as this flag and not as a ticket, which is why its row has
        // an empty queue and still expects a line.
        b.v.unreadableReadRefusal = c.ilegivel;

        // Alone, the reads leave the watch where it is: nothing sent, nothing recorded.
        b.visitar();
        EXPECT_FALSE(b.v.unreadableReadRefusal) << "its refusal would cover the released message";
        EXPECT_TRUE(b.dm.historicos.isEmpty());
        EXPECT_EQ(b.v.DadosAcesso.Cracha, "1001");
        EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
        EXPECT_EQ(b.v.MensagemPadrao, "Acesso liberado ");
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_GIRO_CATRACA);
        EXPECT_EQ(b.envios(), 0);
        // Keeps the index in the loop from going negative when fewer lines were logged than
        // expected.
        ASSERT_GE(b.log.linhas().size(), c.linhas.size());
        // Compares the newest lines in order: with five lines in the log and two expected, entries
        // 3 and 4 are read. Only the end of each is compared, so whatever the log puts in front
        // does not matter.
        for (qsizetype i = 0; i < c.linhas.size(); ++i)
            EXPECT_TRUE(b.log.linhas()
                            .at(b.log.linhas().size() - c.linhas.size() + i)
                            .endsWith(c.linhas[i]))
                << b.log.linhas().join('\n').toStdString();

        // Queued in front of the rotation, they are dropped in the same visit.
        for (const TBilhete& t : c.antes) b.v.ListaDeBilhetesOnLine.Adicionar(t);
        b.v.unreadableReadRefusal = c.ilegivel;
        // The rotation goes in last, so the watch must work through the reads in front of it
        // within a single visit instead of taking one ticket per visit.
        b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
        b.visitar();
        // One row in total over both visits, carrying the released badge and not that of a dropped
        // read.
        ASSERT_EQ(b.dm.historicos.size(), 1);
        EXPECT_EQ(b.dm.historicos[0].cracha, "1001");
        EXPECT_EQ(b.dm.historicos[0].sentido, u'E');
        EXPECT_EQ(b.dm.historicos[0].estado, u'L');
        EXPECT_TRUE(b.v.DadosAcesso.Cracha.isEmpty());
        EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
        EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORAR_GIRO_CATRACA);
    }
}

// The standard message after a passage says it is over: it goes out only once the data
// module says the passage is durable. Meanwhile the terminal sends nothing but its
// keep-alive, which comes back to the wait.
TEST(RotationWatch, TheStandardMessageWaitsUntilThePassageIsDurable) {
    ReleaseBench b;
    // A mark is durable when it is not above this limit. The first row gets mark 1, and 1 <= 0 is
    // false, so the passage stays unconfirmed until the test says otherwise.
    b.dm.duraveis = 0;
    b.v.DadosAcesso.Cracha = QStringLiteral("1001");
    changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
    b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
    b.visitar();
    ASSERT_EQ(b.dm.historicos.size(), 1);
    // The watch keeps the mark of the row it has just written; the message step asks the data
    // module about this number on its visits.
    EXPECT_EQ(b.v.PassagemPorConfirmar, 1u);
    ASSERT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);

    // The wait happens inside the message step itself: it sends nothing and keeps its state, so
    // each later visit asks again.
    b.visitar();
    EXPECT_EQ(b.envios(), 0) << "not durable: nothing shown";
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);

    // Five quiet seconds: the keep-alive, then back to the wait.
    b.relogio.advanceSeconds(5);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_PING_ONLINE);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_ENVIAR_MSG_PADRAO);
    b.visitar();
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_PING_ONLINE);
    // The fake link acknowledges nothing by itself here, so the test makes the move to the next
    // state by hand.
    changeState(b.v, b.v.EstadoProximo);  // its acknowledgement
    b.visitar();
    // The single command counted is the keep-alive; coming back to the wait has not let the
    // message out.
    EXPECT_EQ(b.envios(), 1);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);

    // Raises the limit to the one row written, so mark 1 now passes and the next visit can send.
    b.dm.tornarDuraveis();
    b.visitar();
    EXPECT_EQ(b.envios(), 2);
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_MENSAGEM_PADRAO);
    // Zero means that no passage is waiting, so a later standard message is not held back by this
    // one.
    EXPECT_EQ(b.v.PassagemPorConfirmar, 0u);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_CONFIGURAR_ENTRADAS_ONLINE);
}

// The boundary is included: at 4.9 s the watch stays, at 5.0 s it pings. Without a way back to the
// watch, a person walking through after the keep-alive would not be recorded.
TEST(RotationWatch, FiveQuietSecondsPingTheTerminalAndComeBack) {
    ReleaseBench b;
    changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
    b.relogio.advanceSeconds(4.9);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_GIRO_CATRACA);
    b.relogio.advanceSeconds(0.1);
    // Two refusals are on the counter before the ping, and the zero below shows that the
    // keep-alive begins with its full number of attempts.
    refusedSoFar(b.v, 2);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_PING_ONLINE);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORAR_GIRO_CATRACA);
    EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORAR_GIRO_CATRACA);
    EXPECT_EQ(b.v.CountTentativasEnvioComando, 0);
    // The interval restarts when the ping is decided on, so returning to the watch does not lead
    // straight to another one.
    EXPECT_EQ(b.v.TempoInicialPingOnLine, Now());
    b.visitar();  // the keep-alive goes out and its acknowledgement leads back to the watch
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_PING_ONLINE);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORAR_GIRO_CATRACA);
    EXPECT_TRUE(b.dm.historicos.isEmpty());
}

// The database throws before it appends, so no row exists. The watch must not go on to the
// standard message, which would announce the passage as over; it reconnects and logs the text of
// the error.
TEST(RotationWatch, AFailedHistoryWriteReconnectsAndSaysWhy) {
    ReleaseBench b;
    b.dm.falharHistorico = true;
    changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
    b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_RECONECTAR);
    ASSERT_FALSE(b.log.linhas().isEmpty());
    EXPECT_TRUE(b.log.linhas().last().endsWith("Vexa 4: Erro ao monitorar giro: banco fora"))
        << b.log.linhas().last().toStdString();
}

TEST(RotationWatch, AFailedBadgeCheckIsLoggedAndThePassageStillRecorded) {
    ReleaseBench b;
    b.dm.falharChecagem = true;
    b.v.DadosAcesso.Cracha = QStringLiteral("1001");
    // Without this flag the watch makes no badge check, and the failure set above would not be
    // reached.
    b.v.DadosAcesso.AcessoUrna = true;
    changeState(b.v, ESTADO_MONITORAR_GIRO_CATRACA);
    b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_URNA));
    b.visitar();
    // The failed check costs a log line only: the row is written and the terminal goes on as after
    // any passage.
    EXPECT_EQ(b.dm.historicos.size(), 1);
    ASSERT_FALSE(b.log.linhas().isEmpty());
    EXPECT_TRUE(b.log.linhas().last().endsWith(
        QStringLiteral("ERRO - Erro ao verificar desalibitação do crachá: 1001. (sem conexão)")))
        << b.log.linhas().last().toStdString();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
}

// Builds the expected block for a text that starts at byte 0: padded with spaces to 32 bytes and
// closed by 255, 33 in all. "Acesso liberado!!" has 17 characters and gets 15 spaces. The text
// must not exceed 32 bytes, since nothing is cut here and the block would come out too long.
QByteArray bloco(const QByteArray& inicio) {
    QByteArray b = inicio;
    b.append(QByteArray(32 - b.size(), ' '));
    b.append(char(255));
    return b;
}

TEST(MessageSteps, SendTheDisplayBlockOfTheirLayout) {
    struct Caso {
        const char* nome;
        Estado estado;
        QString mensagem;
        QByteArray pacote;
    };
    // Three characters more than the block holds: the cut after 32 removes "XYZ" and leaves the
    // space before it.
    const QString longa = QStringLiteral("  NAO AUTORIZADO   FORA HORARIO XYZ");  // 35
    const Caso casos[] = {
        {"released, 32 characters", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         QStringLiteral("ACESSO LIBERADO JOAO DA SILVA   "),
         bloco("ACESSO LIBERADO JOAO DA SILVA")},
        {"released, 17 characters from byte 0", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         QStringLiteral("Acesso liberado!!"), bloco("Acesso liberado!!")},
        {"released, 16 characters on line 2", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         QStringLiteral("Acesso liberado "),
         QByteArray(1, char(254)) + QByteArray(15, ' ') + "Acesso liberado " + char(255)},
        {"released, short text at the start of line 2", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         QStringLiteral("OK"),
         QByteArray(1, char(254)) + QByteArray(15, ' ') + "OK" + QByteArray(14, ' ') + char(255)},
        {"refused", ESTADO_ENVIAR_MSG_ACESSO_NEGADO, QStringLiteral("     ACESSO        NEGADO"),
         bloco("     ACESSO        NEGADO")},
        {"refused, too long: cut to the block", ESTADO_ENVIAR_MSG_ACESSO_NEGADO, longa,
         longa.left(32).toLatin1() + char(255)},
        {"released, too long: cut to the block", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, longa,
         longa.left(32).toLatin1() + char(255)},
    };
    for (const Caso& c : casos) {
        ReleaseBench b;
        b.v.Catraca = true;
        b.v.VersaoVexa.VersaoFirmwareSuperior = 5;
        b.v.MensagemPadrao = c.mensagem;
        changeState(b.v, c.estado);
        // Moves the clock away from the time of setup, so the two timers checked below can match
        // only if the step restarted them.
        b.relogio.advanceSeconds(1);
        b.visitar();
        ASSERT_NE(b.ultimo(), nullptr) << c.nome;
        EXPECT_EQ(b.ultimo()->comando, CMD::CMD_MENSAGEM_PADRAO) << c.nome;
        // Compared as spaced hex so that a failure shows the control bytes 254 and 255 readably.
        EXPECT_EQ(b.ultimo()->pacote.toHex(' '), c.pacote.toHex(' ')) << c.nome;
        EXPECT_EQ(b.ultimo()->pacote.size(), TAM::TCMD_MENSAGEM_PADRAO) << c.nome;
        // Never a reconnection for a long text: the terminal waits for the acknowledgement.
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA) << c.nome;
        EXPECT_EQ(b.v.TempoInicialMensagem, Now()) << c.nome;
        EXPECT_EQ(b.v.TempoInicialPingOnLine, Now()) << c.nome;
    }
}

// Released messages branch on the kind of terminal: a turnstile still has to be unlocked, a door
// has its relay pulsed. Refused messages branch on the firmware: version 4 has the red LED to put
// out, while version 3 just holds the text.
TEST(MessageSteps, NameTheStepThatFollows) {
    struct Caso {
        const char* nome;
        Estado estado;
        bool catraca;
        int firmware;
        Estado proximo;
    };
    const Caso casos[] = {
        {"released turnstile is released", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, true, 5,
         ESTADO_LIBERAR_CATRACA},
        {"released door pulses relay 1", ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, false, 5,
         ESTADO_ACIONAR_RELE1},
        {"refused on firmware 3 holds the message", ESTADO_ENVIAR_MSG_ACESSO_NEGADO, true, 3,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"refused on firmware 4 puts the red LED out", ESTADO_ENVIAR_MSG_ACESSO_NEGADO, true, 4,
         ESTADO_DESLIGAR_LED_VERMELHO},
    };
    for (const Caso& c : casos) {
        ReleaseBench b;
        b.v.Catraca = c.catraca;
        b.v.VersaoVexa.VersaoFirmwareSuperior = quint8(c.firmware);
        changeState(b.v, c.estado);
        b.visitar();
        EXPECT_EQ(b.v.EstadoProximo, c.proximo) << c.nome;
        EXPECT_EQ(b.v.EstadoAnterior, c.estado) << c.nome;
    }
}

// The step looks at the seconds field of the elapsed time and not at the total. At 0.9 s the field
// is 0 and nothing is sent, at 1.0 s it is 1 and the LED goes out. A visit that comes too early
// changes nothing and is simply repeated.
TEST(RedLed, GoesOutNoSoonerThanTheSecondsFieldSinceTheMessageIsOne) {
    ReleaseBench b;
    b.v.TempoInicialMensagem = Now();
    changeState(b.v, ESTADO_DESLIGAR_LED_VERMELHO);
    b.relogio.advanceSeconds(0.9);
    b.visitar();
    EXPECT_EQ(b.envios(), 0);
    b.relogio.advanceSeconds(0.1);
    b.visitar();
    ASSERT_EQ(b.envios(), 1);
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_DESLIGAR_LED_VERMELHO);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_ENVIAR_MSG_PADRAO);

    // The seconds field restarts every minute: at 60.5 s it is 0 again.
    ReleaseBench c;
    c.v.TempoInicialMensagem = Now();
    changeState(c.v, ESTADO_DESLIGAR_LED_VERMELHO);
    c.relogio.advanceSeconds(60.5);
    c.visitar();
    // More than a minute has passed, yet the visit sends nothing, because the field counts as in
    // the first second.
    EXPECT_EQ(c.envios(), 0);
}

TEST(Beeps, ChooseTheirNextStep) {
    struct Caso {
        const char* nome;
        Estado estado;
        // EstadoProximo as it stands before the visit. The long beep reads it: the inspection
        // beeps or the urn message stay next, while ESTADO_POLLING is replaced by the refused
        // message.
        Estado proximoAntes;
        int linha;
        quint8 comando;
        Estado proximo;
        // Differs from the visited state in one row: ESTADO_ENVIAR_BIP_CURTO leaves
        // ESTADO_ENVIO_BIP_CURTO behind as the previous state.
        Estado anterior;
    };
    const Caso casos[] = {
        {"long beep, then the refused message", ESTADO_ENVIO_BIP_LONG, ESTADO_POLLING, 0,
         CMD::CMD_ACIONAR_BIP_LONGO, ESTADO_ENVIAR_MSG_ACESSO_NEGADO, ESTADO_ENVIO_BIP_LONG},
        {"long beep back to the inspection beeps", ESTADO_ENVIO_BIP_LONG, ESTADO_ENVIAR_BIPS, 0,
         CMD::CMD_ACIONAR_BIP_LONGO, ESTADO_ENVIAR_BIPS, ESTADO_ENVIO_BIP_LONG},
        {"long beep back to the urn message", ESTADO_ENVIO_BIP_LONG, ESTADO_ENVIA_MSG_URNA, 0,
         CMD::CMD_ACIONAR_BIP_LONGO, ESTADO_ENVIA_MSG_URNA, ESTADO_ENVIO_BIP_LONG},
        {"short beep, then the released message", ESTADO_ENVIAR_BIP_CURTO, ESTADO_POLLING, 7,
         CMD::CMD_ACIONAR_BIP_CURTO, ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, ESTADO_ENVIO_BIP_CURTO},
        {"short beep on line 18 lights the green LED first", ESTADO_ENVIO_BIP_CURTO, ESTADO_POLLING,
         18, CMD::CMD_ACIONAR_BIP_CURTO, ESTADO_LIGAR_LED_VERDE, ESTADO_ENVIO_BIP_CURTO},
        {"red LED, then the long beep", ESTADO_LIGAR_LED_VERMELHO, ESTADO_POLLING, 0,
         CMD::CMD_ACIONAR_LED_VERMELHO, ESTADO_ENVIO_BIP_LONG, ESTADO_LIGAR_LED_VERMELHO},
        {"green LED, then the released message", ESTADO_LIGAR_LED_VERDE, ESTADO_POLLING, 18,
         CMD::CMD_ACIONAR_LED_VERDE, ESTADO_ENVIAR_MSG_ACESSO_LIBERADO, ESTADO_LIGAR_LED_VERDE},
    };
    for (const Caso& c : casos) {
        ReleaseBench b;
        b.v.VersaoVexa.Linha = quint8(c.linha);
        // Both states are set at once, since the step's choice depends on the one that was waiting
        // to come next.
        changeState(b.v, {.EstadoAtual = c.estado, .EstadoProximo = c.proximoAntes});
        b.visitar();
        ASSERT_EQ(b.envios(), 1) << c.nome;
        EXPECT_EQ(b.ultimo()->comando, c.comando) << c.nome;
        // The green LED step sends a single zero byte as data, unlike the urn's watch, which sends
        // the same command bare. The other signals here carry no data.
        const QByteArray dados =
            c.comando == CMD::CMD_ACIONAR_LED_VERDE ? QByteArray(1, '\0') : QByteArray();
        EXPECT_EQ(b.ultimo()->pacote, dados) << c.nome;
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA) << c.nome;
        EXPECT_EQ(b.v.EstadoProximo, c.proximo) << c.nome;
        EXPECT_EQ(b.v.EstadoAnterior, c.anterior) << c.nome;
    }
}

// These steps do not stop in ESTADO_ESPERA: the current and the next state are both set to the
// following step during the same visit. Relay 2 leads to the urn's watch on a turnstile or a
// collector urn, and on other terminals to holding the message.
TEST(Relays, GoStraightOnWithoutWaiting) {
    struct Caso {
        const char* nome;
        Estado estado;
        bool catraca;
        int acionamento;
        quint8 comando;
        Estado proximo;
    };
    const Caso casos[] = {
        {"relay 1", ESTADO_ACIONAR_RELE1, false, Acionamento_Coletor, CMD::CMD_ACIONAR_RELE1,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"relay 1 on a barrier gate", ESTADO_ACIONAR_RELE1, false, Acionamento_Cancela,
         CMD::CMD_ACIONAR_RELE1, ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"relay 2 on a turnstile opens the urn", ESTADO_ACIONAR_RELE2, true,
         Acionamento_Catraca_Entrada_E_Saida, CMD::CMD_ACIONAR_RELE2, ESTADO_MONITORA_URNA},
        {"relay 2 on a collector urn", ESTADO_ACIONAR_RELE2, false, Acionamento_Coletor_Urna,
         CMD::CMD_ACIONAR_RELE2, ESTADO_MONITORA_URNA},
        {"relay 2 on a door", ESTADO_ACIONAR_RELE2, false, Acionamento_Coletor,
         CMD::CMD_ACIONAR_RELE2, ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"hold relay 1", ESTADO_MANTER_RELE1, false, 0, CMD::CMD_MANTER_RELE1_ACIONADO,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"hold relay 2", ESTADO_MANTER_RELE2, false, 0, CMD::CMD_MANTER_RELE2_ACIONADO,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"release relay 1", ESTADO_DESATIVAR_RELE1, false, 0, CMD::CMD_DESATIVAR_RELE1,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
        {"release relay 2", ESTADO_DESATIVAR_RELE2, false, 0, CMD::CMD_DESATIVAR_RELE2,
         ESTADO_AGUARDA_TEMPO_MENSAGEM},
    };
    for (const Caso& c : casos) {
        ReleaseBench b;
        b.v.Catraca = c.catraca;
        b.v.AcionamentoIndex = c.acionamento;
        changeState(b.v, c.estado);
        // Makes the time of the visit differ from that of the setup, so the urn's start time below
        // must have been taken when the relay was sent.
        b.relogio.advanceSeconds(2);
        b.visitar();
        ASSERT_EQ(b.envios(), 1) << c.nome;
        EXPECT_EQ(b.ultimo()->comando, c.comando) << c.nome;
        EXPECT_EQ(b.v.EstadoAtual, c.proximo) << c.nome;
        EXPECT_EQ(b.v.EstadoProximo, c.proximo) << c.nome;
        EXPECT_EQ(b.v.EstadoAnterior, c.estado) << c.nome;
        // Set only when relay 1 has opened a barrier gate; the other rows must leave it false.
        EXPECT_EQ(b.v.MensagemPassCancela, c.acionamento == Acionamento_Cancela) << c.nome;
        // The urn's time limit counts from this moment. Where no urn is opened the field keeps its
        // zero.
        EXPECT_EQ(b.v.tempoRecolheCartao, c.proximo == ESTADO_MONITORA_URNA ? Now() : 0.0)
            << c.nome;
    }
}

// A refused command leaves the state alone, so repeating is just the next visit. Four refusals end
// in ESTADO_RECONECTAR, and the green LED is allowed one more.
TEST(SendingSteps, RetryARefusalAndReconnectAfterTheFourthOrFifthForTheGreenLed) {
    const Estado estados[] = {
        ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
        ESTADO_LIBERAR_CATRACA,
        ESTADO_ENVIAR_MSG_ACESSO_NEGADO,
        ESTADO_ENVIO_BIP_LONG,
        ESTADO_ENVIAR_BIP_CURTO,
        ESTADO_ENVIO_BIP_CURTO,
        ESTADO_LIGAR_LED_VERMELHO,
        ESTADO_DESLIGAR_LED_VERMELHO,
        ESTADO_LIGAR_LED_VERDE,
        ESTADO_ACIONAR_RELE1,
        ESTADO_ACIONAR_RELE2,
        ESTADO_MANTER_RELE1,
        ESTADO_MANTER_RELE2,
        ESTADO_DESATIVAR_RELE1,
        ESTADO_DESATIVAR_RELE2,
    };
    for (const Estado e : estados) {
        ReleaseBench b;
        // Needed for the step that puts out the red LED: it sends only once the seconds field
        // since the message has reached 1. At 1.5 s it does send; otherwise there would be no
        // refusal to count.
        b.v.TempoInicialMensagem = Now();
        b.relogio.advanceSeconds(1.5);
        b.link.setRefuse(true);
        changeState(b.v, e);
        const int limite = e == ESTADO_LIGAR_LED_VERDE ? 5 : 4;
        // Covers the refusals before the last one: three for most steps, four for the green LED.
        // The visit after the loop is the one that gives up.
        for (int i = 1; i < limite; ++i) {
            b.visitar();
            EXPECT_EQ(b.v.EstadoAtual, e) << nomeEstado(e) << " refusal " << i;
        }
        b.visitar();
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_RECONECTAR) << nomeEstado(e);
        // The fake link records refused sends too, so the count equals the number of attempts and
        // shows that no visit skipped or doubled one.
        EXPECT_EQ(b.envios(), limite) << nomeEstado(e);
    }
}

// The wait for the ticket to be taken has the same five-second keep-alive as the rotation watch,
// and only sensor 1 ends it by moving on to relay 1.
TEST(TicketTakingWait, KeepsTheTerminalAliveAndLeavesOnSensorOne) {
    ReleaseBench b;
    changeState(b.v, ESTADO_AGUARDAR_RETIRADA_TICKET);
    b.relogio.advanceSeconds(5);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_PING_ONLINE);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_AGUARDAR_RETIRADA_TICKET);

    // The keep-alive is not played through here; the test returns to the wait by hand.
    changeState(b.v, ESTADO_AGUARDAR_RETIRADA_TICKET);
    b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_VIA_LEITOR1));
    b.v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_EVENTO_SENSOR1));
    b.visitar();  // anything else is dropped
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_AGUARDAR_RETIRADA_TICKET);
    // This wait takes one ticket per visit, unlike the rotation watch, which works through its
    // queue at once. The sensor's ticket therefore stays until the second visit.
    EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 1);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ACIONAR_RELE1);
    EXPECT_EQ(b.v.EstadoAnterior, ESTADO_AGUARDAR_RETIRADA_TICKET);
    EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
    // The keep-alive and the relay were only chosen as states and not visited, so nothing has been
    // sent.
    EXPECT_EQ(b.envios(), 0);
}

}  // namespace
}  // namespace zelvar::test
