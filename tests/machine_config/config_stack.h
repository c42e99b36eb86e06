#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "data/dm_top.h"
#include "data/offline_ticket_database.h"
#include "dbadmin/fleet_export.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine/offline_list_wait.h"
#include "machine/step_table.h"
#include "machine/terminal_source.h"
#include "machine/ticket_import.h"
#include "service/server_assembly.h"
#include "sim/fleet_file.h"
#include "sim/sim_terminal.h"
#include "support/event_loop.h"
#include "support/test_assembly.h"
#include "support/test_database.h"
#include "ui/headless_ui.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zelvar::test {

// The whole server side on the demo site: embedded database, data module, TCP link on an
// ephemeral loopback port, driver stepped by hand, offline-ticket import, and simulated
// terminals in-process. Time is a ManualClock that moves only when the test says so.
class ConfigStack : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        link.setSiteKey(kSiteKey);
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        ASSERT_TRUE(home.isValid());
        // The terminal port is chosen by the system.
        sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '0'"));
        QList<FleetTerminal> fleet;
        ASSERT_TRUE(readFleet(db.path(), fleet).ok);
        const sim::FleetParse parse = sim::parseFleet(formatFleet(fleet));
        ASSERT_TRUE(parse.errors.isEmpty()) << parse.errors.join(';').toStdString();
        fleet_ = parse.terminals;
    }

    void TearDown() override {
        if (driver) driver->PararComunicacao(true);
        sims.clear();
        montagem.reset();
        importador = nullptr;
        driver = nullptr;
        dm = nullptr;
    }

    // The server's data module; a test may hand a subclass of its own (a fault injected).
    virtual std::unique_ptr<TDMTop> criarDm(const QString& pasta, const QString& arquivoProprio) {
        return std::make_unique<TDMTop>(pasta, arquivoProprio, notificador, log.sink(lcData()));
    }

    // The site's database as the test reads it: the embedded test database, unless a
    // stack on a database server says otherwise.
    virtual QSqlDatabase bancoDoTeste() { return db.open(); }

    // A statement on the test database, before or while the server runs.
    void sql(const QString& statement) {
        QSqlQuery q(bancoDoTeste());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }

    // Opens the data module and starts communication; `numeros` are the terminals that
    // connect (all of the fleet when empty). The parts are the server's, built by its
    // assembly; the test leaves out the ports and the access services.
    void start(const QList<int>& numeros = {}) {
        QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" +
                  (stringConexao.isEmpty() ? db.path() : stringConexao).toUtf8() + "\n");
        ini.close();
        ServerAssembly::DataOptions datos;
        datos.decisionDeadlineSeconds = prazoDecisao;
        datos.offlineListBuilder = listasForaDoLoop;
        datos.makeModule = [this](const QString& pasta, const QString& arquivo, MainAppNotifier*) {
            return criarDm(pasta, arquivo);
        };
        QString erro;
        ASSERT_TRUE(montagem->attachDatabase(datos, &erro)) << erro.toStdString();
        dm = &montagem->dm();
        ServerAssembly::MachineOptions maquina;
        if (ajustarPassos) ajustarPassos(maquina.steps);
        maquina.autoRun = autoRun;
        maquina.accessServices = false;
        maquina.adjustHooks = [this](DriverHooks& hooks) {
            accessControlDatabase(hooks);
            hooks.sendStatus = [this](const QString& s) {
                status << s;
                if (aoStatus) aoStatus(s);
            };
            if (ajustarHooks) ajustarHooks(hooks);
        };
        montagem->buildMachine(ui, maquina);
        driver = &montagem->driver();
        importador = &montagem->importer();
        driver->IniciaComunicacao();
        ASSERT_TRUE(waitFor([this] { return driver->loopAtivo(); }));
        for (const sim::TerminalSpec& fleetEntry : fleet_) {
            if (!numeros.isEmpty() && !numeros.contains(fleetEntry.numero)) continue;
            auto t = std::make_unique<sim::SimTerminal>(fleetEntry);
            t->setSiteKey(kSiteKey);
            t->connectTo(QHostAddress::LocalHost, link.serverPort());
            sims.push_back(std::move(t));
        }
    }

    // Before start(): terminal `numero` runs another firmware family (its product line
    // follows), as the fleet file's "firmware=" option makes it.
    void firmware(int numero, sim::FirmwareFamily familia) {
        for (sim::TerminalSpec& t : fleet_)
            if (t.numero == numero) {
                t.line = sim::lineOf(familia);
                t.family = familia;
            }
    }

    QString pastaAcessos() const { return QDir(home.path()).filePath(QStringLiteral("Korvel")); }

    sim::SimTerminal& sim(int numero) {
        for (auto& t : sims)
            if (t->numero() == numero) return *t;
        throw std::runtime_error("no such simulated terminal");
    }
    TVexa& vexa(int numero) {
        TVexa* v = driver->roster().getVexaPorID(numero);
        if (!v) throw std::runtime_error("no such terminal in the roster");
        return *v;
    }

    // Passes of the driver, with the event loop and the terminals' own time between them,
    // until `done` holds. `segundosPorPasse` moves the manual clock after every pass.
    bool runUntil(const std::function<bool()>& done, double segundosPorPasse = 0,
                  int boundMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > boundMs) return false;
            passe(segundosPorPasse);
        }
        return true;
    }

    void passe(double segundos = 0) {
        driver->runOnePass();
        // What the pass journalled is synced by the journal's thread; its answers come in
        // this pass, before the clock moves on.
        if (dm) dm->journal().waitDurable(10000);
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (auto& t : sims) t->tick();
        // A list read off the loop takes no time on the manual clock: a read takes a
        // fraction of any wait of the protocol, as on the server.
        if (segundos > 0 && !listaEmLeitura()) manual.advanceSeconds(segundos);
    }

    // A terminal of the roster waits for its offline list, or a resend for its read.
    bool listaEmLeitura() {
        for (int i = 0; i < driver->roster().count(); ++i) {
            const TVexa& v = *driver->roster().getVexa(i);
            if (waitingForOfflineList(v)) return true;
            if (const auto& pedido = v.requests.offlineList();
                pedido && pedido->pending && !pedido->pending->answer())
                return true;
        }
        return false;
    }

    bool emEstado(int numero, quint8 estado) { return vexa(numero).EstadoAtual == estado; }

    // Lets the journal's writer put what the journal holds into the database, unless it
    // keeps finding the database away (for seconds on end): rows are read after it, as a
    // person would read them.
    void esperarDiario(int boundMs = 20000) {
        QElapsedTimer fora;
        waitFor(
            [&] {
                if (dm->bilhetesNoDiario() == 0 && dm->passagensNoDiario() == 0) return true;
                if (!dm->diarioAguardandoBanco()) {
                    fora.invalidate();
                    return false;
                }
                if (!fora.isValid()) fora.start();
                return fora.elapsed() > 3000;
            },
            boundMs);
    }

    // History rows of the offline import, "badge;direction;state;terminal;yyyy-MM-dd hh:mm".
    QStringList historico() {
        esperarDiario();
        QStringList rows;
        QSqlQuery q(bancoDoTeste());
        q.exec(
            QStringLiteral("SELECT CRACHA, SENTIDO, ESTADO, TERMINAL, DATAHORA FROM HISTORICO "
                           "WHERE ORIGEM = 'C' ORDER BY ACESSO"));
        while (q.next())
            rows << QStringLiteral("%1;%2;%3;%4;%5")
                        .arg(q.value(0).toString().trimmed(), q.value(1).toString().trimmed(),
                             q.value(2).toString().trimmed())
                        .arg(q.value(3).toInt())
                        .arg(q.value(4).toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        return rows;
    }

    // Lets the event loop run until the journal's tickets are in the database; how many
    // ticket records were written since the last call (-1 when they did not get in).
    int drenarPendentes(int boundMs = 60000) {
        if (!waitFor([this] { return dm->bilhetesNoDiario() == 0; }, boundMs)) return -1;
        const qint64 antes = std::exchange(bilhetesDrenados, dm->bilhetesGravados());
        return int(bilhetesDrenados - antes);
    }
    qint64 bilhetesDrenados = 0;

    // The monthly file once the lines of what is journalled are written (or refused).
    QStringList linhasArquivoMensal() {
        dm->journal().waitDurable(5000);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            importador->arquivo().waitIdle(5000);
        }
        QFile f(importador->arquivoDoMes());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty()) out << QString::fromLatin1(l).remove(QLatin1Char('\r'));
        return out;
    }

    // Seconds a decision may take on the database before it is its failure.
    double prazoDecisao = DecisionGateway::kDefaultDeadlineSeconds;
    // Offline lists through the data module's builder, as the server reads them.
    bool listasForaDoLoop = true;
    // The data module's connection string; the embedded test database when empty.
    QString stringConexao;
    // The driver runs on its own timers (the server's way) instead of pass by pass.
    bool autoRun = false;
    // Where the data module posts the main application's messages (none when null).
    MainAppNotifier* notificador = nullptr;
    // Also receives every status text (the command port of a test).
    std::function<void(const QString&)> aoStatus;
    static constexpr const char* kSiteKey = "chave-de-teste";
    // Changes the driver's hooks before it is built (the kind of database, say).
    std::function<void(DriverHooks&)> ajustarHooks;
    // Changes the driver's steps before it is built (a step that fails, say).
    std::function<void(StepTable&)> ajustarPassos;
    ManualClock manual;
    ScopedClock scopedClock{manual};
    TestDatabase db{TestDatabase::Content::Demo};
    QTemporaryDir home;
    EventLog log;
    HeadlessUi ui;
    QStringList status;
    // The server's parts, as its assembly builds them; the data module, the driver and
    // the import exist once start() has run.
    std::unique_ptr<ServerAssembly> montagem =
        std::make_unique<ServerAssembly>(testSetup(home.path(), log));
    VexaLinkServer& link = montagem->link();
    TDMTop* dm = nullptr;
    MachineDriver* driver = nullptr;
    ImportadorBilhetes* importador = nullptr;
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;

  private:
    QList<sim::TerminalSpec> fleet_;
};

}  // namespace zelvar::test
