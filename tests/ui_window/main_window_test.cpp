// The operator's window on the real stack (demo database, data module, driver, TCP link,
// simulated terminals), drawn off screen: its buttons start and stop communication, the
// grid and the event log show the terminals and a read, "Salvar" writes the log, and the
// close question decides whether the server closes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "common/event_log.h"
#include "data/dm_top.h"
#include "data/terminal_table.h"
#include "dbadmin/fleet_export.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine/terminal_source.h"
#include "sim/fleet_file.h"
#include "sim/sim_terminal.h"
#include "support/event_loop.h"
#include "support/test_database.h"
#include "ui/main_window.h"

namespace zelvar::test {
namespace {

void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "zelvar-window-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGuiApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        ASSERT_TRUE(home.isValid());
        {
            QSqlQuery q(db.open());
            ASSERT_TRUE(
                q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '0'")));
        }
        QList<FleetTerminal> fleet;
        ASSERT_TRUE(readFleet(db.path(), fleet).ok);
        frota = sim::parseFleet(formatFleet(fleet)).terminals;
        QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        dm = std::make_unique<TDMTop>(home.path(), QDir(home.path()).filePath("zelvar.ini"),
                                      nullptr, [this](const QString& l) { log.Gravalog(l); });
        QString erro;
        ASSERT_TRUE(dm->Conectar(&erro)) << erro.toStdString();
        dm->CarregaTerminais();
        link.setSiteKey(kChave);
        janela = std::make_unique<TfrmMainTop>(dm->cdsTerminais(), log);
        fonte = std::make_unique<DataModuleTerminalSource>(*dm);
        driver = std::make_unique<MachineDriver>(link, *dm, *fonte, *janela, log);
        // As the server wires them.
        QObject::connect(janela.get(), &TfrmMainTop::iniciarComunicacao, driver.get(),
                         [this] { driver->IniciaComunicacao(); });
        QObject::connect(janela.get(), &TfrmMainTop::pararComunicacao, driver.get(),
                         [this] { driver->PararPooling(); });
        janela->show();
    }

    void TearDown() override {
        if (driver) driver->PararComunicacao(true);
        sims.clear();
        driver.reset();
        janela.reset();
        dm.reset();
    }

    // Presses "Iniciar Comunicação" and connects the fleet once the port is open.
    void iniciar() {
        ASSERT_TRUE(janela->acaoIniciar()->isEnabled());
        janela->acaoIniciar()->trigger();
        ASSERT_TRUE(waitFor([this] { return driver->loopAtivo(); }));
        for (const sim::TerminalSpec& t : frota) {
            sims.push_back(std::make_unique<sim::SimTerminal>(t));
            sims.back()->setSiteKey(kChave);
            sims.back()->connectTo(QHostAddress::LocalHost, link.serverPort());
        }
    }

    bool ate(const std::function<bool()>& done, int boundMs = 20000) {
        return waitFor(
            [&] {
                for (auto& s : sims) s->tick();
                return done();
            },
            boundMs);
    }

    // What the grid shows in `coluna` for terminal `numero` (the online column: its
    // tooltip, as the icon says it).
    QString celula(int numero, int coluna) {
        QAbstractItemModel* m = janela->grade()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, TerminalTable::ColCodTerminal).data().toInt() != numero) continue;
            const int papel =
                coluna == TerminalTable::ColOnline ? Qt::ToolTipRole : Qt::DisplayRole;
            return m->index(r, coluna).data(papel).toString();
        }
        return {};
    }

    bool todos(int coluna, const std::function<bool(const QString&)>& teste) {
        for (const sim::TerminalSpec& t : frota)
            if (!teste(celula(t.numero, coluna))) return false;
        return true;
    }

    sim::SimTerminal& sim(int numero) {
        for (auto& s : sims)
            if (s->numero() == numero) return *s;
        throw std::runtime_error("no such simulated terminal");
    }

    static constexpr const char* kChave = "chave-de-teste";
    TestDatabase db{TestDatabase::Content::Demo};
    QTemporaryDir home;
    EventLog log;
    QList<sim::TerminalSpec> frota;
    std::unique_ptr<TDMTop> dm;
    std::unique_ptr<TfrmMainTop> janela;
    VexaLinkServer link;
    std::unique_ptr<DataModuleTerminalSource> fonte;
    std::unique_ptr<MachineDriver> driver;
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
};

TEST_F(MainWindowTest, IniciarBringsTheFleetOnlineWithFirmwareAndPararTakesItOffline) {
    // Before: every terminal listed, none online.
    ASSERT_EQ(janela->grade()->model()->rowCount(), int(frota.size()));
    EXPECT_TRUE(todos(TerminalTable::ColOnline, [](const QString& s) { return s == "Off-line"; }));
    EXPECT_FALSE(janela->acaoParar()->isEnabled());

    iniciar();
    ASSERT_TRUE(ate([&] {
        return todos(TerminalTable::ColOnline, [](const QString& s) { return s == "On-line"; }) &&
               todos(TerminalTable::ColVersao, [](const QString& s) { return !s.isEmpty(); });
    })) << log.linhas().join('\n').toStdString();
    EXPECT_FALSE(janela->acaoIniciar()->isEnabled());
    EXPECT_TRUE(janela->acaoParar()->isEnabled());

    janela->acaoParar()->trigger();
    ASSERT_TRUE(ate([&] {
        return todos(TerminalTable::ColOnline, [](const QString& s) { return s == "Off-line"; });
    }));
    EXPECT_TRUE(janela->acaoIniciar()->isEnabled());
    EXPECT_FALSE(janela->acaoParar()->isEnabled());
}

TEST_F(MainWindowTest, AReadShowsInTheGridAndTheEventLog) {
    iniciar();
    ASSERT_TRUE(ate([&] {
        return celula(2, TerminalTable::ColOnline) == "On-line" && sim(2).model().online();
    }));
    ASSERT_EQ(sim(2).model().read(QStringLiteral("1001"), 1), QString());
    sim(2).flush();
    ASSERT_TRUE(ate([&] { return celula(2, TerminalTable::ColUltimoEvento).contains("1001"); }));
    EXPECT_TRUE(celula(2, TerminalTable::ColUltimoEvento).contains("ACESSO LIBERADO"))
        << celula(2, TerminalTable::ColUltimoEvento).toStdString();
    EXPECT_TRUE(celula(3, TerminalTable::ColUltimoEvento).isEmpty());
    EXPECT_TRUE(janela->memo()->toPlainText().contains("Vexa 2: crachá 1001 - ANA"))
        << janela->memo()->toPlainText().toStdString();
}

TEST_F(MainWindowTest, SalvarWritesTheLogToTheChosenFileAndReportsAFailure) {
    log.Gravalog(QStringLiteral("primeira linha"));
    log.Gravalog(QStringLiteral("segunda linha"));
    QTemporaryDir pasta;
    const QString escolhido = pasta.filePath(QStringLiteral("eventos"));  // no extension
    QFile antigo(escolhido + ".txt");
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("conteúdo antigo que some\n");
    antigo.close();
    QStringList falhas;
    janela->setRelatarFalha([&](const QString& f) { falhas << f; });

    janela->setEscolherArquivo([&] { return escolhido; });
    janela->Salvar();
    QFile salvo(escolhido + ".txt");
    ASSERT_TRUE(salvo.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(salvo.readAll());
    EXPECT_FALSE(texto.contains("antigo"));
    EXPECT_TRUE(texto.contains("] INFO - primeira linha\n")) << texto.toStdString();
    EXPECT_LT(texto.indexOf("primeira"), texto.indexOf("segunda"));
    EXPECT_TRUE(falhas.isEmpty());

    // Cancelled: nothing written, nothing reported.
    janela->setEscolherArquivo([] { return QString(); });
    janela->Salvar();
    EXPECT_TRUE(falhas.isEmpty());

    // A folder that does not exist: the failure goes to the exception report.
    janela->setEscolherArquivo([&] { return pasta.filePath("nao/existe/log.txt"); });
    janela->Salvar();
    ASSERT_EQ(falhas.size(), 1);
    EXPECT_TRUE(falhas[0].contains("nao/existe/log.txt"));
}

TEST_F(MainWindowTest, TheCloseQuestionKeepsTheServerOnNoAndClosesItOnYes) {
    int fechando = 0;
    QObject::connect(janela.get(), &TfrmMainTop::fechando, [&] { ++fechando; });
    QString pergunta;
    bool padrao = true;
    janela->setResponder([&](const QString& texto, bool p) {
        pergunta = texto;
        padrao = p;
        return false;
    });
    EXPECT_FALSE(janela->close());
    EXPECT_EQ(pergunta, QStringLiteral("Deseja realmente sair do Servidor?"));
    EXPECT_FALSE(padrao);  // "No" is the default button
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(fechando, 0);

    janela->setResponder([](const QString&, bool) { return true; });
    EXPECT_TRUE(janela->close());
    EXPECT_EQ(fechando, 1);
}

}  // namespace
}  // namespace zelvar::test
