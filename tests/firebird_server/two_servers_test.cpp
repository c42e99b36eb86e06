// Two Zelvar servers, each with its own terminals, on one database of a Firebird server:
// the first is the stack of the fixture (terminal 1), the second is built beside it
// (terminal 2, its own link port, home folder and data module). A passage on either
// lands in the one history, and the rules see both (anti-passback across servers).

#include "server_stack.h"

namespace zelvar::test {
namespace {

class SecondServer {
  public:
    SecondServer(const QString& location, const QByteArray& siteKey) {
        if (!home.isValid()) return;
        QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
        if (!ini.open(QIODevice::WriteOnly)) return;
        ini.write("[Config_BD]\nStringConexao=" + location.toUtf8() + "\n");
        ini.close();
        montagem = std::make_unique<ServerAssembly>(testSetup(home.path(), log));
        montagem->link().setSiteKey(siteKey);
    }
    ~SecondServer() {
        if (driver) driver->PararComunicacao(true);
        terminal.reset();
        montagem.reset();
    }

    // The second server's parts, built as the server builds them (without its ports).
    bool start(const sim::TerminalSpec& entrada, const QByteArray& siteKey) {
        if (!montagem || !montagem->attachDatabase(ServerAssembly::DataOptions{}, nullptr))
            return false;
        ServerAssembly::MachineOptions maquina;
        maquina.accessServices = false;
        maquina.adjustHooks = accessControlDatabase;
        montagem->buildMachine(ui, maquina);
        driver = &montagem->driver();
        driver->IniciaComunicacao();
        if (!waitFor([this] { return driver->loopAtivo(); })) return false;
        terminal = std::make_unique<sim::SimTerminal>(entrada);
        terminal->setSiteKey(siteKey);
        terminal->connectTo(QHostAddress::LocalHost, montagem->link().serverPort());
        return true;
    }

    quint8 estado(int numero) {
        TVexa* v = driver->roster().getVexaPorID(numero);
        return v ? v->EstadoAtual : 0;
    }

    QTemporaryDir home;
    EventLog log;
    HeadlessUi ui;
    std::unique_ptr<ServerAssembly> montagem;
    MachineDriver* driver = nullptr;
    std::unique_ptr<sim::SimTerminal> terminal;
};

TEST_F(ServerStack, TwoServersWithTheirOwnTerminalsShareOneDatabase) {
    iniciar({1});
    QList<FleetTerminal> fleet;
    ASSERT_TRUE(readFleet(stringConexao, fleet).ok);
    const sim::FleetParse parse = sim::parseFleet(formatFleet(fleet));
    std::optional<sim::TerminalSpec> dois;
    for (const sim::TerminalSpec& entrada : parse.terminals)
        if (entrada.numero == 2) dois = entrada;
    ASSERT_TRUE(dois);
    SecondServer segundo(stringConexao, kSiteKey);
    ASSERT_TRUE(segundo.start(*dois, kSiteKey)) << segundo.log.linhas().join('\n').toStdString();
    ASSERT_NE(segundo.montagem->link().serverPort(), link.serverPort());
    sim::TerminalModel& t2 = segundo.terminal->model();
    // Both servers' events, the clock standing still.
    const auto ambos = [&](const std::function<bool()>& feito) {
        return ate([&] {
            segundo.terminal->tick();
            return feito();
        });
    };
    ASSERT_TRUE(ambos([&] { return t2.online() && segundo.estado(2) == ESTADO_POLLING; }))
        << segundo.log.linhas().join('\n').toStdString();

    // Carla (anti-passback) enters through the first server...
    ler(1, "1003");
    ASSERT_TRUE(esperaLiberacao(1));
    passar(1);
    ASSERT_TRUE(esperaFim(1, 1));
    // ...and is refused a second entry on the second server's terminal; Ana enters there.
    ASSERT_EQ(t2.read(QStringLiteral("1003"), 1), QString());
    segundo.terminal->flush();
    ASSERT_TRUE(ambos(
        [&] { return segundo.estado(2) == ESTADO_POLLING && historicoOnline().size() >= 2; }));
    ASSERT_EQ(t2.read(QStringLiteral("1001"), 1), QString());
    segundo.terminal->flush();
    ASSERT_TRUE(ambos([&] { return t2.released(); }));
    ASSERT_EQ(t2.pass(sim::TerminalModel::Direction::Entry), QString());
    segundo.terminal->flush();
    ASSERT_TRUE(ambos(
        [&] { return segundo.estado(2) == ESTADO_POLLING && historicoOnline().size() >= 3; }));

    const QList<LinhaHistorico> linhas = historicoOnline();
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0], linha("1003", "E", "L", 0, 1));
    EXPECT_EQ(linhas[1].cracha, "0000000000001003");
    EXPECT_EQ(linhas[1].terminal, 2);
    EXPECT_EQ(linhas[1].estado, "B");
    EXPECT_EQ(linhas[2].cracha, "0000000000001001");
    EXPECT_EQ(linhas[2].terminal, 2);
    EXPECT_EQ(linhas[2].estado, "L");
}

}  // namespace
}  // namespace zelvar::test
