// A barrier gate's released access through the driver with every step of the server, over
// a link that accepts and acknowledges every command: opened by its relay, back in its
// sensor watch, recorded once when the sensors show the passage.

#include <gtest/gtest.h>

#include "machine/driver.h"
#include "machine/machine_harness.h"
#include "protocol/constantes.h"
#include "urn_gate_bench.h"

namespace zelvar::test {
namespace {

// Drives one barrier gate through a whole released access with the real MachineDriver and step
// table on a manual clock. The fixture puts the terminal in the state that follows a release, and
// correr then runs passes and answers commands until a condition holds, returning the states
// visited. Sensor events go straight into the terminal's online list, where the watch finds them,
// and the recorded passages are read from the fake database.
constexpr int kNumero = 6;

struct GatePassage {
    GatePassage() {
        ensureApp();
        TerminalRow linha = linhaTerminal(kNumero);
        linha.acionamentoLeitor1 = Acionamento_Cancela;
        fonte.linhas = {linha};
        driver = std::make_unique<MachineDriver>(link, dm, fonte, ui, log, DriverHooks{},
                                                 defaultStepTable(), false);
        driver->IniciaComunicacao();
        waitFor([this] { return driver->loopAtivo(); }, 1000);
        TVexa& v = vexa();
        v.VersaoVexa.VersaoFirmwareSuperior = 5;
        v.Configuracao.TempoAcionamento1 = 5;
        v.EstadoProximoBloqueio = ESTADO_ENVIAR_MSG_ACESSO_LIBERADO;
        v.MensagemPadrao = QStringLiteral("Acesso liberado ");
        v.DadosAcesso.Cracha = QStringLiteral("0000000000001001");
        v.DadosAcesso.Sentido = QStringLiteral("E");
        v.TempoInicialPingOnLine = Now();
        // Drops what was sent while the driver started, so comandos() begins with the blocking
        // command of this access.
        link.clearCalls();
        changeState(v, ESTADO_BLOQUEAR_ENTRADAS);
    }
    TVexa& vexa() { return *driver->roster().getVexaPorID(kNumero); }

    // Passes, acknowledging every command, until `pronto` holds after a pass; the states
    // the gate went through (ESTADO_ESPERA left out).
    QList<int> correr(const std::function<bool()>& pronto) {
        // Seeding the list with the current state makes the starting state part of the result and
        // means last() has an element to compare with.
        QList<int> estados{vexa().EstadoAtual};
        for (int i = 0; i < 100; ++i) {
            driver->runOnePass();
            TVexa& v = vexa();
            // The link does not answer by itself here; without this acknowledgement the terminal
            // would stay in ESTADO_ESPERA.
            if (v.EstadoAtual == ESTADO_ESPERA && link.lastCall())
                link.raiseAck(kNumero, link.lastCall()->comando);
            if (v.EstadoAtual != ESTADO_ESPERA && v.EstadoAtual != estados.last())
                estados << v.EstadoAtual;
            // Leaves before the clock moves. A condition that stays false ends the run after 100
            // passes, or 25 s of manual time, and the caller's comparison of states has to show
            // it.
            if (pronto()) break;
            relogio.advanceSeconds(0.25);
        }
        return estados;
    }
    bool noVigia() { return vexa().EstadoAtual == ESTADO_MONITORAR_EVENTO_SENSOR; }
    void sensor(quint8 origem, quint8 complemento) {
        vexa().ListaDeBilhetesOnLine.Adicionar(bilheteOnline(origem, complemento, {}));
    }
    QList<int> comandos() const {
        QList<int> c;
        for (const auto& r : link.callsFor(kNumero)) c << r.comando;
        return c;
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    FakeVexaInterface link;
    ReleaseDatabase dm;
    MemoryTerminalSource fonte;
    HeadlessUi ui;
    EventLog log{100};
    // Declared last so that it is destroyed first, while the link, database, source and log it was
    // built with still exist.
    std::unique_ptr<MachineDriver> driver;
};

TEST(GatePassage, OpenedByItsRelayThenRecordedOnceWhenSensorTwoCloses) {
    GatePassage p;
    constexpr int BLOQ = CMD::CMD_FORMAS_ENTRADA, MSG = CMD::CMD_MENSAGEM_PADRAO,
                  RELE1 = CMD::CMD_ACIONAR_RELE1;
    // 30 is the blocking state set by the fixture and 38 the sensor watch that ends the run.
    EXPECT_EQ(p.correr([&] { return p.noVigia(); }), (QList<int>{30, 28, 35, 12, 4, 5, 38}));
    EXPECT_EQ(p.comandos(), (QList<int>{BLOQ, MSG, RELE1, MSG, BLOQ}));
    EXPECT_TRUE(p.dm.historicos.isEmpty());

    p.sensor(Origem_EVENTO_SENSOR1, Complemento_ENTRADA);
    p.sensor(Origem_EVENTO_SENSOR2, Complemento_ENTRADA);
    p.sensor(Origem_EVENTO_SENSOR2, Complemento_SAIDA);
    p.link.clearCalls();
    // The gate is already in its watch when this run starts, so noVigia alone could end it at
    // once. The empty list and the record show that the closing was handled, and noVigia then
    // waits for the return from the relay pulse.
    EXPECT_EQ(p.correr([&] {
        return p.noVigia() && p.vexa().ListaDeBilhetesOnLine.count() == 0 &&
               !p.dm.historicos.isEmpty();
    }),
              (QList<int>{38, 35, 12, 4, 5, 38}));
    EXPECT_EQ(p.comandos().value(0), RELE1);
    ASSERT_EQ(p.dm.historicos.size(), 1);
    EXPECT_EQ(p.dm.historicos[0].estado, u'L');
    EXPECT_EQ(p.dm.historicos[0].sentido, u'E');
    EXPECT_EQ(p.dm.historicos[0].numTerminal, kNumero);

    // Idle afterwards: keep-alives, nothing more recorded.
    for (int i = 0; i < 40; ++i) {
        p.driver->runOnePass();
        // Pings need their acknowledgement too. The 40 passes cover 20 s, room for at least two
        // keep-alives.
        if (p.vexa().EstadoAtual == ESTADO_ESPERA && p.link.lastCall())
            p.link.raiseAck(kNumero, p.link.lastCall()->comando);
        p.relogio.advanceSeconds(0.5);
    }
    EXPECT_EQ(p.dm.historicos.size(), 1);
    EXPECT_GE(p.comandos().count(CMD::CMD_PING_ONLINE), 2);
    EXPECT_EQ(p.vexa().EstadoAtual, ESTADO_MONITORAR_EVENTO_SENSOR);
}

}  // namespace
}  // namespace zelvar::test
