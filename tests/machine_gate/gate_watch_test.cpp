// The barrier gate's sensor watch: the sequence a passage goes through, the events it
// drops, the released access it records once, and its keep-alive.

#include <gtest/gtest.h>

#include "protocol/constantes.h"
#include "urn_gate_bench.h"

namespace zelvar::test {
namespace {

// Exercises the sensor watch of a barrier gate one visit at a time on a manual clock. An event is
// queued and the watch visited once, after which the tests look at the state chosen, the sensor
// awaited, the ticket list and the history. Sensor1 and Sensor2 hold the progress of a passage,
// while a filled DadosAcesso.Cracha marks a released access still to be recorded. That access ends
// in one record: L when sensor 2 closes, B when time runs out.
constexpr quint8 ABRIU = Complemento_ENTRADA;
constexpr quint8 FECHOU = Complemento_SAIDA;

struct GateBench : UrnGateBench {
    GateBench() {
        v.AcionamentoIndex = Acionamento_Cancela;
        v.Catraca = true;
        // This is the time, in seconds, that the gate allows for each stage of a passage; the
        // waits in the tests below are chosen around 5.
        v.Configuracao.TempoAcionamento1 = 5;
        changeState(v, ESTADO_MONITORAR_EVENTO_SENSOR);
    }
    // One event, then one visit of the watch.
    void evento(quint8 origem, quint8 complemento = 0) {
        bilhete(origem, complemento);
        visitar();
    }
};

// Sensor1 and Sensor2 are never both true in these cases: the gate waits for one or the other, and
// for sensor 1 when idle.
struct Evento {
    quint8 origem;
    quint8 complemento;
    Estado estado;  // after the visit
    bool sensor1;   // which sensor the gate then waits for
    bool sensor2;
};

struct Sequencia {
    const char* nome;
    QList<Evento> eventos;
};

// The opening of sensor 2 moves nothing forward, since the third case reaches the relay from
// sensor 1 and a closing of sensor 2 without it. A closing counts only after sensor 1.
TEST(GateWatch, FollowsSensorOneThenSensorTwoOpenAndClosedAndDropsTheRest) {
    const Sequencia casos[] = {
        {"a whole passage closes with relay 1",
         {{Origem_EVENTO_SENSOR1, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, false, true},
          {Origem_EVENTO_SENSOR2, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, false, true},
          {Origem_EVENTO_SENSOR2, FECHOU, ESTADO_ACIONAR_RELE1, true, false}}},
        {"sensor 2 closing before sensor 1 is dropped",
         {{Origem_EVENTO_SENSOR2, FECHOU, ESTADO_MONITORAR_EVENTO_SENSOR, true, false},
          {Origem_EVENTO_SENSOR2, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, true, false}}},
        {"sensor 1 twice: the second is dropped",
         {{Origem_EVENTO_SENSOR1, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, false, true},
          {Origem_EVENTO_SENSOR1, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, false, true},
          {Origem_EVENTO_SENSOR2, FECHOU, ESTADO_ACIONAR_RELE1, true, false}}},
        {"other events are dropped",
         {{Origem_EVENTO_SENSOR3, ABRIU, ESTADO_MONITORAR_EVENTO_SENSOR, true, false},
          {Origem_VIA_LEITOR2, 1, ESTADO_MONITORAR_EVENTO_SENSOR, true, false},
          {Origem_GIRO_DA_CATRACA_KORVEL, 1, ESTADO_MONITORAR_EVENTO_SENSOR, true, false}}},
    };
    for (const Sequencia& c : casos) {
        // A new bench for each case, so no sensor progress carries over from the one before.
        GateBench b;
        int i = 0;
        for (const Evento& e : c.eventos) {
            b.evento(e.origem, e.complemento);
            const std::string onde = std::string(c.nome) + ", event " + std::to_string(++i);
            EXPECT_EQ(b.v.EstadoAtual, e.estado) << onde;
            EXPECT_EQ(b.v.Sensor1, e.sensor1) << onde;
            EXPECT_EQ(b.v.Sensor2, e.sensor2) << onde;
            // Never left at the head of the list to be matched again.
            EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0) << onde;
        }
        EXPECT_TRUE(b.dm.historicos.isEmpty()) << c.nome;
        // No access is pending, so a passage leaves no record. Nothing is sent either, because the
        // watch just selects ESTADO_ACIONAR_RELE1 and the command goes out on the visit after
        // that.
        EXPECT_EQ(b.envios(), 0) << c.nome;
    }
}

TEST(GateWatch, ASensorSequenceEndsInTheClosingPulseAndBackToTheWatch) {
    GateBench b;
    b.evento(Origem_EVENTO_SENSOR1, ABRIU);
    b.evento(Origem_EVENTO_SENSOR2, FECHOU);
    ASSERT_EQ(b.v.EstadoAtual, ESTADO_ACIONAR_RELE1);
    EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORAR_EVENTO_SENSOR);
    // The visit that saw the closing chose the state; this second one sends the pulse and moves on
    // to the message wait.
    b.visitar();
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_ACIONAR_RELE1);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_AGUARDA_TEMPO_MENSAGEM);
    EXPECT_TRUE(b.v.MensagemPassCancela);
    EXPECT_TRUE(b.log.linhas().join('\n').contains("Evento sensor 2 - Fechou"));
}

TEST(GateWatch, AReadGoesToTheDecisionWithItsTicket) {
    GateBench b;
    b.evento(Origem_VIA_LEITOR1, 1);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_VALIDAR_ACESSO);
    EXPECT_EQ(b.v.EstadoAnterior, ESTADO_MONITORAR_EVENTO_SENSOR);
    // Unlike a sensor event, the read stays in the list, so that the validation step can still
    // find it.
    EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 1);
}

TEST(GateWatch, AReleasedAccessIsRecordedOnceWhenSensorTwoCloses) {
    GateBench b;
    b.acessoPendente(QStringLiteral("S"));
    b.v.TempoInicialMensagem = Now();
    // The three waits add up to 9 s, more than the 5 s limit, but each sensor event restarts the
    // time and no single wait exceeds 3 s.
    b.relogio.advanceSeconds(3);
    b.evento(Origem_EVENTO_SENSOR1, ABRIU);
    b.relogio.advanceSeconds(3);
    b.evento(Origem_EVENTO_SENSOR2, ABRIU);
    b.relogio.advanceSeconds(3);
    EXPECT_TRUE(b.dm.historicos.isEmpty());
    b.evento(Origem_EVENTO_SENSOR2, FECHOU);
    ASSERT_EQ(b.dm.historicos.size(), 1);
    const HistoricoPassagem& h = b.dm.historicos[0];
    EXPECT_EQ(h.cracha, "0000000000001011");
    EXPECT_EQ(h.estado, u'L');
    EXPECT_EQ(h.sentido, u'S');
    EXPECT_EQ(h.codErro, 0);
    EXPECT_EQ(h.numTerminal, 4);
    // The emptied card number is what keeps the later closing and time-out from recording the same
    // access again.
    EXPECT_TRUE(b.v.DadosAcesso.Cracha.isEmpty());
    // A second closing, or a later time-out, records nothing more.
    changeState(b.v, ESTADO_MONITORAR_EVENTO_SENSOR);
    b.evento(Origem_EVENTO_SENSOR2, FECHOU);
    b.relogio.advanceSeconds(30);
    b.visitar();
    EXPECT_EQ(b.dm.historicos.size(), 1);
}

// The number of entries in sensores sets how far the passage gets: none, sensor 1, or sensor 1 and
// then sensor 2 open.
struct Desistencia {
    const char* nome;
    QList<double> sensores;  // seconds before each sensor of the passage, in its order
    double depois;           // then quiet this long
    bool esgotou;
};

// The limit is inclusive and counted from the last sensor event. With {4} and 4.5 the access is
// 8.5 s old but its stage only 4.5 s, so it stays pending; with {4} and 5 the stage reaches 5 s
// and the access is recorded.
TEST(GateWatch, EachStageOfAPassageHasTheGatesTimeThenItIsRecordedAsNotPassed) {
    const Desistencia casos[] = {
        {"nobody comes", {}, 5, true},
        {"nobody comes yet", {}, 4.9, false},
        {"stopped after sensor 1", {4}, 5, true},
        {"sensor 1 restarts the time", {4}, 4.5, false},
        {"stopped under the gate", {4, 4}, 5, true},
        {"sensor 2 open restarts the time", {4, 4}, 4.5, false},
    };
    // Indexed by position in sensores, so a case may list at most two sensor times.
    const quint8 origens[] = {Origem_EVENTO_SENSOR1, Origem_EVENTO_SENSOR2};
    for (const Desistencia& c : casos) {
        GateBench b;
        b.acessoPendente(QStringLiteral("I"));
        b.v.TempoInicialMensagem = Now();
        for (int i = 0; i < c.sensores.size(); ++i) {
            b.relogio.advanceSeconds(c.sensores[i]);
            b.evento(origens[i], ABRIU);
        }
        b.relogio.advanceSeconds(c.depois);
        b.v.TempoInicialPingOnLine = Now();  // keep the keep-alive out of the way
        b.visitar();
        // Has to be an ASSERT, because the checks below read the first record.
        ASSERT_EQ(b.dm.historicos.size(), c.esgotou ? 1 : 0) << c.nome;
        EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR) << c.nome;
        if (!c.esgotou) continue;
        EXPECT_EQ(b.dm.historicos[0].estado, u'B') << c.nome;
        EXPECT_EQ(b.dm.historicos[0].codErro, 54) << c.nome;
        EXPECT_EQ(b.dm.historicos[0].sentido, u'E') << c.nome;
        // The gate waits for a new passage from its first sensor.
        EXPECT_TRUE(b.v.Sensor1) << c.nome;
        EXPECT_FALSE(b.v.Sensor2) << c.nome;
        EXPECT_TRUE(b.v.DadosAcesso.Cracha.isEmpty()) << c.nome;
    }
}

TEST(GateWatch, ASensorClosingThatArrivedAsTheTimeRanOutRecordsThePassage) {
    GateBench b;
    b.acessoPendente(QStringLiteral("E"));
    b.v.TempoInicialMensagem = Now();
    b.relogio.advanceSeconds(2);
    b.evento(Origem_EVENTO_SENSOR1, ABRIU);
    b.relogio.advanceSeconds(7);  // past the gate's time, with the closing waiting
    // evento queues the closing before it visits, so this visit finds both an expired time, 7 s
    // against 5, and a waiting event. The event has to be handled first, or a person who did pass
    // would be recorded as B.
    b.evento(Origem_EVENTO_SENSOR2, FECHOU);
    ASSERT_EQ(b.dm.historicos.size(), 1);
    EXPECT_EQ(b.dm.historicos[0].estado, u'L');
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ACIONAR_RELE1);
}

TEST(GateWatch, TheTerminalsOwnEndOfTimeRecordsTheAccessAsNotPassed) {
    GateBench b;
    b.acessoPendente(QStringLiteral("E"));
    b.v.TempoInicialMensagem = Now();
    // The clock has not moved since the access was released, so the terminal's event alone ends
    // it, with the same B and 54 as the gate's own time-out.
    b.evento(Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, 1);
    ASSERT_EQ(b.dm.historicos.size(), 1);
    EXPECT_EQ(b.dm.historicos[0].estado, u'B');
    EXPECT_EQ(b.dm.historicos[0].codErro, 54);
}

TEST(GateWatch, AReadDuringAPassageIsDroppedAndThePendingAccessKept) {
    GateBench b;
    b.acessoPendente();
    b.v.TempoInicialMensagem = Now();
    // The same read goes to ESTADO_VALIDAR_ACESSO when no access is pending; here the released
    // card still waits for its sensors, so the new ticket is discarded and logged.
    b.evento(Origem_VIA_LEITOR1, 1);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR);
    EXPECT_EQ(b.v.ListaDeBilhetesOnLine.count(), 0);
    EXPECT_EQ(b.v.DadosAcesso.Cracha, "0000000000001011");
    EXPECT_TRUE(b.log.linhas().join('\n').contains("passagem em curso"));
}

TEST(GateWatch, AnIdleGatePingsAfterFiveQuietSecondsAndComesBack) {
    GateBench b;
    b.v.TempoInicialPingOnLine = Now();
    b.relogio.advanceSeconds(4.9);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR);
    // Brings the quiet time to 5.1 s, just past the limit that 4.9 s had not reached.
    b.relogio.advanceSeconds(0.2);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_PING_ONLINE);
    // The watch names itself as the next state, and the ping step keeps that value while it waits,
    // so the answer can lead back here.
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORAR_EVENTO_SENSOR);
    b.visitar();
    EXPECT_EQ(b.ultimo()->comando, CMD::CMD_PING_ONLINE);
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ESPERA);
    EXPECT_EQ(b.v.EstadoProximo, ESTADO_MONITORAR_EVENTO_SENSOR);
}

TEST(GateWatch, ASensorWatchOfAnotherTerminalShowsItsOnlineTextEveryTenSeconds) {
    GateBench b;
    // Replaces the barrier relay set by GateBench, since a barrier gate is not the terminal this
    // text is for.
    b.v.AcionamentoIndex = Acionamento_Catraca_Entrada_E_Saida;
    b.v.Temporizador = Now();
    b.relogio.advanceSeconds(4);
    // Restarting the ping time at 4 s keeps the keep-alive out of the visit at 8 s, where the
    // quiet time is then 4 s. The restart at 10 s does the same, leaving Temporizador as the one
    // limit reached.
    b.v.TempoInicialPingOnLine = Now();
    b.relogio.advanceSeconds(4);
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR);
    b.relogio.advanceSeconds(2);
    b.v.TempoInicialPingOnLine = Now();
    b.visitar();
    EXPECT_EQ(b.v.EstadoAtual, ESTADO_ENVIAR_MSG_PADRAO);
    EXPECT_EQ(b.v.MensagemPadrao, "     ON-LINE    ");
}

}  // namespace
}  // namespace zelvar::test
