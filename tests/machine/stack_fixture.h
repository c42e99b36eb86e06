/*
 * Builds the server's real parts over a temporary database and gives tests the handles to drive
 * them by hand. SetUp writes the configuration and terminal rows first, then attaches the
 * database, then builds the machine, since each stage reads what the one before prepared. A test
 * then calls start, connects simulators with terminal, and advances with driveUntil.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/dm_top.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine_harness.h"
#include "service/server_assembly.h"
#include "sim/sim_terminal.h"
#include "support/test_assembly.h"
#include "support/test_database.h"
#include "ui/headless_ui.h"

namespace zelvar::test {

// Keeps each message with its first argument, the terminal number for the online and offline
// messages, so that repeated notifications can be counted. The second argument is dropped.
class CountingNotifier final : public MainAppNotifier {
  public:
    void post(int msg, qint64 w, qint64) override { mensagens.append({msg, int(w)}); }
    int count(int msg, int terminal) const { return int(mensagens.count({msg, terminal})); }
    QList<QPair<int, int>> mensagens;
};

// Just the connection and firmware steps: a terminal that has been identified stops at the first
// state without a step.
inline StepTable passosDoCiclo() {
    StepTable t;
    registerConnectionSteps(t);
    registerFirmwareSteps(t);
    return t;
}

// The real stack: an embedded database with terminals 1 and 2, the data module over it,
// the TCP link on an ephemeral loopback port, simulated terminals in this process and a
// manual clock. The driver runs pass by pass.
class MachineStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        QFile ini(QDir(db.dir()).filePath("Portix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        // Port 0 lets the system choose a free port, so the tests must ask the link for the real
        // one after each start.
        sql("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '0'");
        addTerminal(1);
        addTerminal(2);
        // The server's parts, as its assembly builds them; the driver is stepped by hand.
        montagem = std::make_unique<ServerAssembly>(testSetup(db.dir(), log, &notifier));
        ServerAssembly::DataOptions datos;
        datos.makeModule = [this](const QString& pasta, const QString& arquivo,
                                  MainAppNotifier* avisos) {
            return std::make_unique<TDMTop>(pasta, arquivo, avisos, log.sink(lcData()));
        };
        montagem->link().setSiteKey(kSiteKey);
        QString erro;
        ASSERT_TRUE(montagem->attachDatabase(datos, &erro)) << erro.toStdString();
        dm = &montagem->dm();
        ServerAssembly::MachineOptions maquina;
        // Virtual dispatch works here because GoogleTest calls SetUp on the finished object; from
        // a constructor, a derived table would be ignored.
        maquina.steps = passos();
        // Without this the driver would make passes of its own and tests could not count them.
        maquina.autoRun = false;
        maquina.accessServices = false;
        maquina.adjustHooks = accessControlDatabase;
        montagem->buildMachine(ui, maquina);
        driver = &montagem->driver();
    }

    virtual StepTable passos() { return passosDoCiclo(); }

    void addTerminal(int numero) {
        sql(QStringLiteral("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO, "
                           "ACIONAMENTOLEITOR1) VALUES (%1, 'Orbita', 'S', 1)")
                .arg(numero));
    }
    // Returns void because ASSERT_TRUE needs it. A failure leaves just this helper, so a caller
    // carries on.
    void sql(const QString& text) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(text)) << q.lastError().text().toStdString();
    }

    void start() {
        driver->IniciaComunicacao();
        ASSERT_TRUE(waitFor([this] { return driver->loopAtivo(); }, 2000));
    }
    // Call it after start, when the port is open. The connection completes later, during
    // driveUntil. The reference stays valid as more simulators are added, because the vector holds
    // pointers.
    sim::SimTerminal& terminal(int numero) {
        sim::TerminalSpec fleetEntry;
        fleetEntry.numero = numero;
        auto t = std::make_unique<sim::SimTerminal>(fleetEntry);
        t->setSiteKey(kSiteKey);
        t->connectTo(QHostAddress::LocalHost, montagem->link().serverPort());
        sims.push_back(std::move(t));
        return *sims.back();
    }
    // Passes of the driver with loopback delivery between them, until `done` (bounded).
    bool driveUntil(const std::function<bool()>& done) {
        // The condition is tested after a pass, so at least one pass is made even if it already
        // holds.
        return waitFor([&] {
            driver->runOnePass();
            return done();
        });
    }
    TVexa* vexa(int numero) { return driver->roster().getVexaPorID(numero); }
    // Returns null for a terminal missing from the table. Fetch the row again for each check
    // instead of keeping the pointer across passes.
    const TerminalTable::Row* linha(int numero) {
        const int i = dm->cdsTerminais().indexOf(numero);
        return i < 0 ? nullptr : &dm->cdsTerminais().rows().at(i);
    }

    static constexpr const char* kSiteKey = "chave-de-teste";
    // Order matters from here down: members are destroyed in reverse, so the simulators and the
    // assembly go before the interface, log, notifier, database and clock they use.
    ManualClock relogio;
    ScopedClock escopo{relogio};
    TestDatabase db{TestDatabase::Content::Empty};
    CountingNotifier notifier;
    EventLog log{1000};
    HeadlessUi ui;
    std::unique_ptr<ServerAssembly> montagem;
    TDMTop* dm = nullptr;
    MachineDriver* driver = nullptr;
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
};

}  // namespace zelvar::test
