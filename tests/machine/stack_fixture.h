/*
 * Builds the machine driver over an embedded database, the data module and a TCP link, so that
 * tests can step it by hand. SetUp seeds the database before the data module connects, then hands
 * the connected module to the driver. A test calls start(), attaches devices with terminal() and
 * advances the driver with driveUntil(). It reads the outcome through vexa(), linha() and the
 * notifier. The members share one manual clock, and their declaration order is also their safe
 * order of destruction.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

#include "common/event_log.h"
#include "data/dm_top.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine_harness.h"
#include "sim/sim_terminal.h"
#include "support/test_database.h"
#include "ui/headless_ui.h"

namespace zelvar::test {

class CountingNotifier final : public MainAppNotifier {
  public:
    // Drops the third argument and narrows the second to int, so count() can match an exact pair
    // of message and terminal.
    void post(int msg, qint64 w, qint64) override { mensagens.append({msg, int(w)}); }
    int count(int msg, int terminal) const { return int(mensagens.count({msg, terminal})); }
    QList<QPair<int, int>> mensagens;
};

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
        link.setSiteKey(kSiteKey);
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        QFile ini(QDir(db.dir()).filePath("Portix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        // Port 0 lets the system pick a free port, which is why terminal() asks the link for the
        // actual one.
        sql("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '0'");
        addTerminal(1);
        addTerminal(2);
        dm = std::make_unique<TDMTop>(db.dir(), QDir(db.dir()).filePath("zelvar.ini"), &notifier,
                                      [this](const QString& l) { log.Gravalog(l); });
        // A fatal failure here ends SetUp before the driver exists; gtest then skips the test
        // body, so nothing dereferences the null pointer.
        QString erro;
        ASSERT_TRUE(dm->Conectar(&erro)) << erro.toStdString();
        fonte = std::make_unique<DataModuleTerminalSource>(*dm);
        DriverHooks hooks;
        hooks.recarregarTerminais = [this] { dm->CarregaTerminais(); };
        driver =
            std::make_unique<MachineDriver>(link, *dm, *fonte, ui, log, hooks, passos(), false);
    }

    // Called from SetUp rather than a constructor, so an override in a derived fixture takes
    // effect.
    virtual StepTable passos() { return passosDoCiclo(); }

    void addTerminal(int numero) {
        sql(QStringLiteral("INSERT INTO TERMINAIS (CODTERMINAL, MODELOTERMINAL, EMOPERACAO, "
                           "ACIONAMENTOLEITOR1) VALUES (%1, 'Orbita', 'S', 1)")
                .arg(numero));
    }
    void sql(const QString& text) {
        QSqlQuery q(db.open());
        ASSERT_TRUE(q.exec(text)) << q.lastError().text().toStdString();
    }

    void start() {
        driver->IniciaComunicacao();
        ASSERT_TRUE(waitFor([this] { return driver->loopAtivo(); }, 2000));
    }
    // The reference stays valid when later calls grow the vector, because the vector holds
    // pointers and the terminals themselves do not move.
    sim::SimTerminal& terminal(int numero) {
        sim::TerminalSpec fleetEntry;
        fleetEntry.numero = numero;
        auto t = std::make_unique<sim::SimTerminal>(fleetEntry);
        t->setSiteKey(kSiteKey);
        t->connectTo(QHostAddress::LocalHost, link.serverPort());
        sims.push_back(std::move(t));
        return *sims.back();
    }
    // Passes of the driver with loopback delivery between them, until `done` (bounded).
    bool driveUntil(const std::function<bool()>& done) {
        // The pass runs before the check, so at least one pass happens even if the condition
        // already holds.
        return waitFor([&] {
            driver->runOnePass();
            return done();
        });
    }
    TVexa* vexa(int numero) { return driver->roster().getVexaPorID(numero); }
    // Null when the table has no row with this number, so assert on the result before reading it.
    const TerminalTable::Row* linha(int numero) {
        const int i = dm->cdsTerminais().indexOf(numero);
        return i < 0 ? nullptr : &dm->cdsTerminais().rows().at(i);
    }

    static constexpr const char* kSiteKey = "chave-de-teste";
    // Members die in reverse order: the simulated terminals first, then the driver, and only then
    // the source, data module, link and log it was built on. The clock must stay above the scope
    // object that refers to it.
    ManualClock relogio;
    ScopedClock escopo{relogio};
    TestDatabase db{TestDatabase::Content::Empty};
    CountingNotifier notifier;
    EventLog log{1000};
    HeadlessUi ui;
    VexaLinkServer link;
    std::unique_ptr<TDMTop> dm;
    std::unique_ptr<DataModuleTerminalSource> fonte;
    std::unique_ptr<MachineDriver> driver;
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
};

}  // namespace zelvar::test
