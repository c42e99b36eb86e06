// Whole passages through the driver: from the state the decision leaves the terminal in
// to the standard message, over a link that accepts and acknowledges every command.

#include <gtest/gtest.h>

#include "machine/driver.h"
#include "machine/machine_harness.h"
#include "protocol/constantes.h"
#include "release_bench.h"

namespace zelvar::test {
namespace {

struct Passagem {
    const char* nome;
    Estado inicio;
    Estado proximoBloqueio;  // where input blocking (30) goes on to
    bool catraca;
    int firmware;
    int linha;
    QList<int> estados;   // the states passed, ESTADO_ESPERA left out, up to 4
    QList<int> comandos;  // the commands the terminal received, in order
};

// The driver with every step of the server, a terminal whose commands are all accepted
// and acknowledged, and a rotation as soon as the turnstile is watched.
struct Passage {
    explicit Passage(const Passagem& p) {
        ensureApp();
        fonte.linhas = {linhaTerminal(3)};
        driver = std::make_unique<MachineDriver>(link, dm, fonte, ui, log, DriverHooks{},
                                                 defaultStepTable(), false);
        driver->IniciaComunicacao();
        waitFor([this] { return driver->loopAtivo(); }, 1000);
        TVexa& v = vexa();
        v.Catraca = p.catraca;
        v.OptDireita = false;
        v.VersaoVexa.VersaoFirmwareSuperior = quint8(p.firmware);
        v.VersaoVexa.Linha = quint8(p.linha);
        v.Configuracao.Acionamento1 = FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA;
        v.EstadoProximoBloqueio = p.proximoBloqueio;
        v.MensagemPadrao = QStringLiteral("Acesso liberado ");
        v.DadosAcesso.Cracha = QStringLiteral("1001");
        v.TempoInicialPingOnLine = Now();
        link.clearCalls();
        changeState(v, p.inicio);
    }
    TVexa& vexa() { return *driver->roster().getVexaPorID(3); }

    // Runs until the terminal shows its standard message again; the states it passed.
    QList<int> percorrer() {
        QList<int> estados{vexa().EstadoAtual};
        auto anotar = [&] {
            const Estado e = vexa().EstadoAtual;
            if (e != ESTADO_ESPERA && e != estados.last()) estados << e;
        };
        for (int i = 0; i < 200 && estados.last() != ESTADO_ENVIAR_MSG_PADRAO; ++i) {
            driver->runOnePass();
            anotar();
            TVexa& v = vexa();
            if (v.EstadoAtual == ESTADO_ESPERA && link.lastCall()) {
                link.raiseAck(3, link.lastCall()->comando);
                anotar();
            }
            if (v.EstadoAtual == ESTADO_MONITORAR_GIRO_CATRACA && !girou) {
                girou = true;
                v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(Origem_GIRO_DA_CATRACA_KORVEL, 1));
            }
            relogio.advanceSeconds(0.25);
        }
        return estados;
    }
    QList<int> comandos() const {
        QList<int> c;
        for (const auto& r : link.callsFor(3)) c << r.comando;
        return c;
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    FakeVexaInterface link;
    ReleaseDatabase dm;
    MemoryTerminalSource fonte;
    HeadlessUi ui;
    EventLog log{100};
    std::unique_ptr<MachineDriver> driver;
    bool girou = false;
};

TEST(Lifecycle, EachKindOfPassageRunsItsSequence) {
    constexpr int BLOQ = CMD::CMD_FORMAS_ENTRADA, MSG = CMD::CMD_MENSAGEM_PADRAO;
    const Passagem casos[] = {
        {"released turnstile, firmware above 4",
         ESTADO_BLOQUEAR_ENTRADAS,
         ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         true,
         5,
         7,
         {30, 28, 7, 9, 4},
         {BLOQ, MSG, CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS}},
        {"released turnstile, firmware 4",
         ESTADO_BLOQUEAR_ENTRADAS,
         ESTADO_ENVIAR_BIP_CURTO,
         true,
         4,
         7,
         {30, 8, 28, 7, 9, 4},
         {BLOQ, CMD::CMD_ACIONAR_BIP_CURTO, MSG, CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS}},
        {"released turnstile of line 18",
         ESTADO_BLOQUEAR_ENTRADAS,
         ESTADO_ENVIAR_BIP_CURTO,
         true,
         4,
         18,
         {30, 8, 50, 28, 7, 9, 4},
         {BLOQ, CMD::CMD_ACIONAR_BIP_CURTO, CMD::CMD_ACIONAR_LED_VERDE, MSG,
          CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS}},
        {"released door",
         ESTADO_BLOQUEAR_ENTRADAS,
         ESTADO_ENVIAR_MSG_ACESSO_LIBERADO,
         false,
         5,
         7,
         {30, 28, 35, 12, 4},
         {BLOQ, MSG, CMD::CMD_ACIONAR_RELE1}},
        {"refused, firmware 4",
         ESTADO_LIGAR_LED_VERMELHO,
         ESTADO_CONECTAR,
         true,
         4,
         7,
         {48, 32, 20, 49, 4},
         {CMD::CMD_ACIONAR_LED_VERMELHO, CMD::CMD_ACIONAR_BIP_LONGO, MSG,
          CMD::CMD_DESLIGAR_LED_VERMELHO}},
        {"refused, firmware 3",
         ESTADO_ENVIO_BIP_LONG,
         ESTADO_CONECTAR,
         true,
         3,
         7,
         {32, 20, 12, 4},
         {CMD::CMD_ACIONAR_BIP_LONGO, MSG}},
    };
    for (const Passagem& c : casos) {
        Passage p(c);
        EXPECT_EQ(p.percorrer(), c.estados) << c.nome;
        EXPECT_EQ(p.comandos(), c.comandos) << c.nome;
        // A released turnstile is recorded once, when it turns; nothing else is recorded
        // by these steps (a refusal is recorded by the decision).
        const bool gira = c.estados.contains(ESTADO_MONITORAR_GIRO_CATRACA);
        ASSERT_EQ(p.dm.historicos.size(), gira ? 1 : 0) << c.nome;
        if (gira) {
            EXPECT_EQ(p.dm.historicos[0].estado, u'L');
            EXPECT_EQ(p.dm.historicos[0].sentido, u'E');
            EXPECT_EQ(p.dm.historicos[0].cracha, "1001");
        }
    }
}

}  // namespace
}  // namespace zelvar::test
