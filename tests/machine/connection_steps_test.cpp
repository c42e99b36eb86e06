/*
 * Drives the machine's connection, firmware, clock, keep-alive and polling steps against a fake
 * link, a recording database and a hand-moved clock. Most tests put a terminal into a state with
 * changeState, run one pass of the driver, then read the new state and what reached the link, the
 * database or the user interface. No time passes unless a test moves the clock, so time-outs fall
 * on exact values. Steps with the same contract share one parameterised test, with a table row for
 * each.
 */
#include <gtest/gtest.h>

#include "machine/keep_alive.h"
#include "machine/state_door.h"
#include "machine_harness.h"
#include "protocol/constantes.h"
#include "support/retry_count.h"

namespace zelvar {
namespace {

using test::FakeMachine;
using test::linhaTerminal;
using Call = FakeVexaInterface::Call;

// A terminal that accepts every command and never answers: probed at its connection,
// then 20 s of waiting, then a probe after more than 15 s, and so on; each probe marks it
// offline, and a probe accepted on reconnection marks it online at once.
TEST(ConnectionStepsTest, SilentTerminalIsProbedOnTheLifecycleTimes) {
    FakeMachine m({linhaTerminal(1)});
    m.start();
    // The connection event comes before the first pass, so the first probe falls at t = 0 instead
    // of after a wait.
    m.link.raiseConnected(1);
    QList<double> probesAt;
    int visto = 0;
    for (double t = 0; t <= 75; t += 0.5) {
        m.driver->runOnePass();
        // probes(1) is a running total, so a time is noted only in a pass where the total has
        // grown.
        if (m.probes(1) > visto) {
            visto = m.probes(1);
            probesAt << t;
        }
        m.relogio.advanceSeconds(0.5);
    }
    // With passes 0.5 s apart, the wait ends at 20 s and 15 more seconds are not yet enough at 35,
    // so the next probe goes out at 35.5 and the one after it at 71. Multiples of 0.5 are exact in
    // a double, which is why the list can be compared for equality.
    EXPECT_EQ(probesAt, (QList<double>{0, 35.5, 71}));
    // The probe at 0 leaves a single offline mark; those at 35.5 and 71 each leave offline
    // followed by online.
    const QList<QPair<int, bool>> marcas{{1, false}, {1, false}, {1, true}, {1, false}, {1, true}};
    EXPECT_EQ(m.dm.online, marcas);
}

// One row for a step that sends a command: the state that triggers it, then the link call, command
// and next state expected from it.
struct Envio {
    const char* nome;
    Estado estado;
    Call chamada;
    quint8 comando;
    quint8 proximo;  // EstadoProximo after an accepted send
};

// Gives both tests below the same rows, so a sending step added to the table is checked for
// acceptance and for refusal.
class SendingStepTest : public ::testing::TestWithParam<Envio> {};

TEST_P(SendingStepTest, AcceptedWaitsForTheReply) {
    const Envio& e = GetParam();
    FakeMachine m({linhaTerminal(2)});
    m.start();
    TVexa& v = m.vexa(2);
    // EstadoProximo starts as ESTADO_POLLING so that, in the rows expecting another value, the
    // step must have written it itself.
    changeState(v, {.EstadoAtual = e.estado, .EstadoProximo = ESTADO_POLLING});
    // Two earlier refusals are set up so that the final check on the counter shows an accepted
    // send clearing it, and not a counter that was zero all along.
    test::refusedSoFar(v, 2);
    m.driver->runOnePass();
    ASSERT_NE(m.link.lastCall(), nullptr);
    EXPECT_EQ(m.link.lastCall()->call, e.chamada);
    EXPECT_EQ(m.link.lastCall()->comando, e.comando);
    EXPECT_EQ(v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(v.EstadoProximo, e.proximo);
    EXPECT_EQ(v.EstadoAnterior, e.estado);
    EXPECT_EQ(v.CountTentativasEnvioComando, 0);
}

TEST_P(SendingStepTest, FourthRefusalInARowReconnects) {
    const Envio& e = GetParam();
    FakeMachine m({linhaTerminal(2)});
    m.start();
    TVexa& v = m.vexa(2);
    changeState(v, e.estado);
    m.link.setRefuse(true);
    // A refused send keeps its state and is tried again on the next pass, with no delay on the
    // clock. Three refusals are tolerated; the fourth gives up the connection.
    for (int i = 1; i <= 3; ++i) {
        m.driver->runOnePass();
        EXPECT_EQ(v.EstadoAtual, e.estado) << "refusal " << i;
    }
    m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, ESTADO_RECONECTAR);
}

// The last argument turns nome into the test's name suffix, so names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Passos, SendingStepTest,
    ::testing::Values(Envio{"probe", ESTADO_CONECTAR, Call::ReceiveData,
                            CMD::CMD_RECEBER_HORARIOS_SEGUNDOS, ESTADO_SOLICITAR_VERSAO_FIRMWARE},
                      Envio{"firmware", ESTADO_SOLICITAR_VERSAO_FIRMWARE, Call::ReceiveData,
                            CMD::CMD_RECEBER_VERSAO_FIRMWARE, ESTADO_RECEBER_VERSAO_FIRMWARE},
                      Envio{"clock", ESTADO_ENVIAR_DATA_HORA, Call::SendData,
                            CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS, ESTADO_ENVIAR_MENSAGEM_OFFLINE},
                      Envio{"keepalive", ESTADO_ENVIAR_PING_ONLINE, Call::SendData,
                            CMD::CMD_PING_ONLINE, ESTADO_POLLING}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(ClockStepTest, SendsThePcDateAsPlainBinary) {
    FakeMachine m({linhaTerminal(3)});
    m.start();
    m.relogio.setNow(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)));
    changeState(m.vexa(3), ESTADO_ENVIAR_DATA_HORA);
    m.driver->runOnePass();
    ASSERT_NE(m.link.lastCall(), nullptr);
    // Day 3, month 3, year 26, then 9:05:07, one byte each. The year shows the encoding: 26 is
    // sent as 1a, where packed decimal would give 26.
    EXPECT_EQ(m.link.lastCall()->pacote, QByteArray::fromHex("03031a090507"));
    EXPECT_EQ(m.link.lastCall()->numeroPacote, 0);
}

// One firmware reply with the terminal's configuration (modelo, tipoBio) and the outcome expected
// from both: next state, access flag and whether a warning box appears.
struct Resposta {
    const char* nome;
    QByteArray bytes;
    const char* modelo;
    int tipoBio;
    Estado estado;
    bool vexaAcesso;
    bool aviso;
};

class FirmwareReplyTest : public ::testing::TestWithParam<Resposta> {};

TEST_P(FirmwareReplyTest, IdentifiesAndChoosesThePath) {
    const Resposta& r = GetParam();
    FakeMachine m({linhaTerminal(5, QString::fromLatin1(r.modelo))});
    m.start();
    TVexa& v = m.vexa(5);
    v.TipoBio = r.tipoBio;
    changeState(v, ESTADO_RECEBER_VERSAO_FIRMWARE);
    // The reply goes straight into the buffer where the event intake stores received data, so the
    // step runs without any link traffic.
    v.BufferRecebido = r.bytes;
    m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, r.estado);
    EXPECT_EQ(v.VersaoVexa.VexaAcesso, r.vexaAcesso);
    EXPECT_EQ(m.ui.caixas().size(), r.aviso ? 1 : 0);
    if (r.aviso) {
        EXPECT_EQ(m.ui.caixas().first(),
                  QStringLiteral("Aviso (Modulo bio): Modulo biométrico incorreto "));
    }
    // After a usable reply both states are equal, since the next step runs without waiting, and
    // the description is stored. An unusable one must store no version and leave a log line naming
    // the terminal.
    if (r.estado != ESTADO_RECONECTAR) {
        EXPECT_EQ(v.EstadoProximo, r.estado);
        EXPECT_EQ(m.dm.versoes.value(5), v.VersaoVexa.getVersaoDescricao());
    } else {
        EXPECT_TRUE(m.dm.versoes.isEmpty());
        ASSERT_FALSE(m.log.linhas().isEmpty());
        EXPECT_TRUE(m.log.linhas().last().contains(QStringLiteral("Vexa 5")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Respostas, FirmwareReplyTest,
    ::testing::Values(Resposta{"access_line",
                               QByteArray::fromHex("0e0000060201000000000000000000ff"), "Orbita", 0,
                               ESTADO_ENVIAR_CFG_OFFLINE, true, false},
                      Resposta{"line_13", QByteArray::fromHex("0d0000050100000000000000000000"),
                               "Orbita", 0, ESTADO_ENVIAR_CFG_OFFLINE, false, false},
                      Resposta{"bio_firmware_5", QByteArray::fromHex("0e00000501000100000000"),
                               "Orbita Bio", 0, ESTADO_SOLICITAR_VERSAO_BIO, true, false},
                      Resposta{"bio_firmware_6", QByteArray::fromHex("0e00000601000100000000"),
                               "Orbita Bio", 0, ESTADO_SOLICITAR_VERSAO_BIO6xx, true, false},
                      Resposta{"bio_expects_module_1",
                               QByteArray::fromHex("0e00000601000100000000"), "Orbita Bio", 1,
                               ESTADO_SOLICITAR_VERSAO_BIO6xx, true, true},
                      Resposta{"bio_module_mismatch", QByteArray::fromHex("0e00000601000101000000"),
                               "Orbita Bio", 0, ESTADO_SOLICITAR_VERSAO_BIO6xx, true, true},
                      Resposta{"short_reply", QByteArray::fromHex("0e000006020100000000"), "Orbita",
                               0, ESTADO_RECONECTAR, false, false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(FirmwareReplyTest, DescriptionOfAnAccessTerminal) {
    FakeMachine m({linhaTerminal(5)});
    m.start();
    changeState(m.vexa(5), ESTADO_RECEBER_VERSAO_FIRMWARE);
    m.vexa(5).BufferRecebido = QByteArray::fromHex("0e000006020100000000000000000000");
    m.driver->runOnePass();
    // Bytes 3 to 5 of the reply, 06 02 01, are printed as 6.2.1.
    EXPECT_EQ(m.dm.versoes.value(5),
              QStringLiteral("Versao Vexa : 6.2.1 Versão Bio :  - Modelo : "));
}

TEST(KeepAliveTest, SecondsFieldOfTheElapsedTime) {
    const TDateTime base = 46000.5;
    // The rule looks at the seconds field, not at the total: 62 s is 1 min 2 s, whose field is 2,
    // so the ping is not due, while 65 s gives 5 and is. A start time in the future (-1) counts as
    // due.
    const struct {
        double segundos;
        bool vencido;
    } casos[] = {{0, false},  {4.9, false}, {5, true},  {6, true}, {59, true},
                 {60, false}, {62, false},  {65, true}, {-1, true}};
    for (const auto& c : casos)
        EXPECT_EQ(pingVencido(base, base + c.segundos * kOneSecond), c.vencido) << c.segundos;
}

TEST(KeepAliveTest, PollingSendsTheKeepAliveOnlyWhenDue) {
    FakeMachine m({linhaTerminal(6)});
    m.start();
    TVexa& v = m.vexa(6);
    for (const auto& [segundos, esperado] :
         {std::pair{62.0, ESTADO_POLLING}, std::pair{65.0, ESTADO_ENVIAR_PING_ONLINE}}) {
        changeState(v, ESTADO_POLLING);
        v.TempoInicialPingOnLine = Now() - segundos * kOneSecond;
        m.driver->runOnePass();
        EXPECT_EQ(v.EstadoAtual, esperado) << segundos;
    }
    // Once the keep-alive is sent, the terminal is to return to polling.
    EXPECT_EQ(v.EstadoProximo, ESTADO_POLLING);
    EXPECT_EQ(m.dm.online, (QList<QPair<int, bool>>{{6, true}}));  // once, on the first poll
}

TEST(PollingTest, QueuedTicketsGoToValidationOrAreDropped) {
    FakeMachine m({linhaTerminal(7)});
    m.start();
    TVexa& v = m.vexa(7);
    TBilhete vazio;
    vazio.Modo = 1;
    vazio.Origem = Origem_VIA_LEITOR1;
    TBilhete leitura = vazio;
    leitura.Cartao = QStringLiteral("123");
    // The ticket without a card is queued first: the first pass must remove just that one and ask
    // for the default message, leaving the real read for the second pass.
    v.ListaDeBilhetesOnLine.Adicionar(vazio);
    v.ListaDeBilhetesOnLine.Adicionar(leitura);
    changeState(v, ESTADO_POLLING);
    m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
    ASSERT_EQ(v.ListaDeBilhetesOnLine.count(), 1);
    changeState(v, ESTADO_POLLING);
    m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
    EXPECT_EQ(v.EstadoProximo, ESTADO_VALIDAR_ACESSO);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 1);  // stays for validation
}

// Events that arrive in polling (a late rotation, a card that fell into the urn after
// its access was cancelled, a sensor) are dropped: none of them is decided as a read, so
// nothing is released and nothing is recorded.
TEST(PollingTest, LateEventsAreDroppedNotDecided) {
    FakeMachine m({linhaTerminal(7)});
    m.start();
    TVexa& v = m.vexa(7);
    for (quint8 origem : {Origem_SENSOR_DA_CATRACA, Origem_GIRO_DA_CATRACA_KORVEL, Origem_URNA,
                          Origem_EVENTO_SENSOR1, Origem_EVENTO_SENSOR2, Origem_EVENTO_SENSOR3}) {
        TBilhete evento;
        evento.Modo = 1;
        evento.Origem = origem;
        evento.Cartao = QStringLiteral("1001");
        v.ListaDeBilhetesOnLine.Adicionar(evento);
    }
    changeState(v, ESTADO_POLLING);
    // One pass for each queued event, since a pass takes one ticket from the queue at most.
    for (int i = 0; i < 6; ++i) m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
    // The recording database notes the badge of each access decision and each history entry, so
    // empty lists prove that neither was requested.
    EXPECT_TRUE(m.dm.acessos.isEmpty());
    EXPECT_TRUE(m.dm.historico.isEmpty());
}

}  // namespace
}  // namespace zelvar
