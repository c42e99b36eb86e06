// The operator's window on the real stack (demo database, data module, driver, TCP link,
// simulated terminals), drawn off screen: its buttons start and stop communication, the
// grid and the event log show the terminals and a read, "Salvar" writes the log, and the
// close question decides whether the server closes. The summary strip, the rows' marks,
// the tray's menu, Qt's texts in Portuguese and the terminal's details on the same stack.
// With ZELVAR_WINDOW_SHOTS naming a folder, the scenarios also draw the window there (the
// README's pictures; scripts/window-shots.sh runs them under Xvfb).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "common/service_metrics.h"
#include "data/dm_top.h"
#include "data/terminal_table.h"
#include "dbadmin/fleet_export.h"
#include "gui_app.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine/terminal_source.h"
#include "protocol/estados.h"
#include "service/server_assembly.h"
#include "sim/fleet_file.h"
#include "sim/sim_terminal.h"
#include "support/event_loop.h"
#include "support/test_assembly.h"
#include "support/test_database.h"
#include "ui/grid_model.h"
#include "ui/log_view.h"
#include "ui/main_window.h"
#include "ui/marks.h"
#include "ui/terminal_details.h"

namespace zelvar::test {
namespace {

// Drives each scenario end to end: simulated terminals talk to the link over TCP, the driver
// changes its roster, and the test reads the outcome from the grid's model, the summary or the
// log. SetUp works in a fixed order, because the window needs the data module's table and the
// machine needs the window. Tests that need terminals call iniciar() or iniciarTodos(), then wait
// with ate(), which keeps the simulated terminals moving and the state column fresh. The window,
// the data module and the tests share one EventLog, so a line written by one shows in the others.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs a QApplication before the first widget exists, so this comes ahead of the
        // window made further down; later tests find the instance and reuse it.
        ensureGuiApp();
        ASSERT_TRUE(db.isValid()) << db.error().toStdString();
        ASSERT_TRUE(home.isValid());
        {
            // The port is set before the data module attaches to the database. Tests never name a
            // port: iniciar() asks the link which one it got.
            QSqlQuery q(db.open());
            ASSERT_TRUE(
                q.exec(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORBITA_PORTA = '0'")));
        }
        QList<FleetTerminal> fleet;
        // The fleet is read from the same database the server uses, so every simulated terminal
        // has a row with its number in the grid.
        ASSERT_TRUE(readFleet(db.path(), fleet).ok);
        // Goes through the fleet's text format and back, so the exported rows reach the simulator
        // in the form its own parser reads.
        frota = sim::parseFleet(formatFleet(fleet)).terminals;
        QFile ini(QDir(home.path()).filePath(QStringLiteral("Portix.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Config_BD]\nStringConexao=" + db.path().toUtf8() + "\n");
        ini.close();
        // The server's parts, as its assembly builds them, with the window as their
        // interface and its buttons wired as the server wires them.
        ServerAssembly::DataOptions datos;
        // Replaces the module's construction so that its messages go to the fixture's log, the one
        // the window shows. The notifier argument is left unused and null is passed in its place.
        datos.makeModule = [this](const QString& pasta, const QString& arquivo, MainAppNotifier*) {
            return std::make_unique<TDMTop>(pasta, arquivo, nullptr, log.sink(lcData()));
        };
        QString erro;
        ASSERT_TRUE(montagem.attachDatabase(datos, &erro)) << erro.toStdString();
        dm = &montagem.dm();
        link.setSiteKey(kChave);
        // Can be made only after attachDatabase: the window is built on the table that belongs to
        // the data module.
        janela = std::make_unique<TfrmMainTop>(dm->cdsTerminais(), log);
        ServerAssembly::MachineOptions maquina;
        maquina.accessServices = false;
        maquina.adjustHooks = accessControlDatabase;
        montagem.buildMachine(*janela, maquina);
        driver = &montagem.driver();
        montagem.wireWindow(*janela, {}, {});
        // The status is worked out when the window asks, not here, so it follows the data module's
        // condition during the test.
        janela->setDatabaseSource([this] {
            return DatabaseStatus{.available = !dm->bancoAusente(),
                                  .decisionsFailing = dm->decisoesDegradadas()};
        });
        janela->setTitulo(QStringLiteral("Zelvar - Comunicação com os Terminais da Korvel"));
        // These counters are shared by the whole program and outlive a fixture. Without the reset,
        // a passage from an earlier test would be added to today's, and a wait for exactly 1 would
        // run out.
        serviceMetrics().reset();
        janela->show();
    }

    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, and the driver is then
        // still null. Communication stops before the simulated terminals are destroyed, so their
        // closing is not met by a running loop.
        if (driver) driver->PararComunicacao(true);
        sims.clear();
    }

    // Presses "Iniciar Comunicação" and connects the fleet once the port is open.
    void iniciar() {
        // Triggering a disabled QAction does nothing, so a wrong state is reported here at once
        // instead of as a timeout below.
        ASSERT_TRUE(janela->acaoIniciar()->isEnabled());
        janela->acaoIniciar()->trigger();
        // The port number used in the loop below is read after this wait, when the link is
        // listening.
        ASSERT_TRUE(waitFor([this] { return driver->loopAtivo(); }));
        for (const sim::TerminalSpec& t : frota) {
            sims.push_back(std::make_unique<sim::SimTerminal>(t));
            sims.back()->setSiteKey(kChave);
            sims.back()->connectTo(QHostAddress::LocalHost, link.serverPort());
        }
    }

    // Waits for a condition while keeping both ends alive. Each check ticks the simulated
    // terminals, copies the roster's states into the table and then asks `done`, which therefore
    // sees current states. `done` may run many times, so it must bear repeating; several tests
    // refresh the summary inside it.
    bool ate(const std::function<bool()>& done, int boundMs = 20000) {
        return waitFor(
            [&] {
                for (auto& s : sims) s->tick();
                estados();
                return done();
            },
            boundMs);
    }

    // The state column, as the server feeds it from the roster.
    void estados() {
        // Rows are found by the terminal's own number, not by its place in the roster, and a place
        // without a terminal is skipped. as_const picks the read-only roster().
        const TListaDeVexas& roster = std::as_const(*driver).roster();
        for (int i = 0; i < roster.count(); ++i)
            if (const TVexa* v = roster.getVexa(i))
                dm->cdsTerminais().setEstado(v->Numero, QLatin1String(nomeEstado(v->EstadoAtual)),
                                             v->emManutencaoDeTemplates());
    }

    // Text for a failed wait, such as "1: Aguardando leitura, 2: Conectando". GoogleTest evaluates
    // what follows << only when the assertion fails, so a passing test does not build it.
    QString estadosVistos() {
        QStringList e;
        for (const sim::TerminalSpec& t : frota)
            e << QStringLiteral("%1: %2").arg(t.numero).arg(
                celula(t.numero, TerminalTable::ColEstado));
        return e.join(QStringLiteral(", "));
    }

    // The table's row for a terminal. Tests also use it as a row of the grid's model, which holds
    // as long as GridModel keeps the table's order.
    int linha(int numero) const { return dm->cdsTerminais().indexOf(numero); }
    // The cast is not checked at run time: the grid's model has to be the GridModel itself, not
    // another proxy laid over it.
    RowMarks marcas(int numero) const {
        return static_cast<GridModel*>(janela->grade()->model())->marks(linha(numero));
    }

    // Waits until the whole fleet is on-line and ready for a read. The prefix is deliberate enough
    // to matter: it accepts "Aguardando leitura" and also "Aguardando leitura ou passagem", the
    // label of a terminal that watches a sensor. It returns void because ASSERT macros need that.
    void iniciarTodos() {
        iniciar();
        ASSERT_TRUE(ate([&] {
            return todos(TerminalTable::ColOnline,
                         [](const QString& s) { return s == "On-line"; }) &&
                   todos(TerminalTable::ColEstado,
                         [](const QString& s) { return s.startsWith("Aguardando leitura"); });
        })) << estadosVistos().toStdString();
    }

    // Draws the window (or `widget`) into ZELVAR_WINDOW_SHOTS, when set, from the screen
    // when there is a real one.
    void retrato(const QString& nome, QWidget* widget = nullptr) {
        const QString pasta = qEnvironmentVariable("ZELVAR_WINDOW_SHOTS");
        // In an ordinary run the variable is unset and nothing below happens, not even the
        // summary's refresh, so no check may count on this call for fresh counts.
        if (pasta.isEmpty()) return;
        QWidget* w = widget ? widget : janela.get();
        janela->refreshSummary();
        // Lets pending paint and layout events run first; otherwise the picture could show the
        // window before its last change.
        QCoreApplication::processEvents();
        QPixmap p = QGuiApplication::platformName() == QLatin1String("xcb")
                        ? w->screen()->grabWindow(w->winId())
                        : w->grab();
        // The folder has to exist already, since saving a pixmap does not create it. EXPECT lets
        // the scenario go on when a picture cannot be written.
        EXPECT_TRUE(p.save(QDir(pasta).filePath(nome + QStringLiteral(".png"))))
            << nome.toStdString();
    }

    // What the grid shows in `coluna` for terminal `numero` (the online column: its
    // tooltip, as the icon says it).
    QString celula(int numero, int coluna) {
        // Finds the row by the terminal code shown in the grid, so it does not depend on row
        // order. An empty answer means either an empty cell or a number with no row.
        QAbstractItemModel* m = janela->grade()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, TerminalTable::ColCodTerminal).data().toInt() != numero) continue;
            const int papel =
                coluna == TerminalTable::ColOnline ? Qt::ToolTipRole : Qt::DisplayRole;
            return m->index(r, coluna).data(papel).toString();
        }
        return {};
    }

    // Goes through the fleet, not the grid's rows, so a terminal missing from the grid is tested
    // with an empty text. Stops at the first that fails.
    bool todos(int coluna, const std::function<bool(const QString&)>& teste) {
        for (const sim::TerminalSpec& t : frota)
            if (!teste(celula(t.numero, coluna))) return false;
        return true;
    }

    // Throws instead of returning null, and GoogleTest reports the exception as a failure of the
    // test. The list is empty until iniciar() has run. The function can share its name with the
    // namespace because the lookup of a name before :: ignores functions.
    sim::SimTerminal& sim(int numero) {
        for (auto& s : sims)
            if (s->numero() == numero) return *s;
        throw std::runtime_error("no such simulated terminal");
    }

    // Given to the link in SetUp and to each simulated terminal in iniciar(); both ends work with
    // the same key.
    static constexpr const char* kChave = "chave-de-teste";
    // Declared first and so destroyed last: its temporary folder is removed after the parts that
    // use the database file are gone.
    TestDatabase db{TestDatabase::Content::Demo};
    QTemporaryDir home;
    EventLog log;
    QList<sim::TerminalSpec> frota;
    // Before the server's parts: the driver shows on it, and goes first.
    std::unique_ptr<TfrmMainTop> janela;
    // Built from home and log, so both must stay declared above it; the reference to its link must
    // stay below.
    ServerAssembly montagem{testSetup(home.path(), log)};
    VexaLinkServer& link = montagem.link();
    TDMTop* dm = nullptr;
    // Owned by the assembly. Null until SetUp has built the machine, which is what TearDown
    // checks.
    MachineDriver* driver = nullptr;
    std::vector<std::unique_ptr<sim::SimTerminal>> sims;
};

TEST_F(MainWindowTest, IniciarBringsTheFleetOnlineWithFirmwareAndPararTakesItOffline) {
    // Before: every terminal listed, none online.
    ASSERT_EQ(janela->grade()->model()->rowCount(), int(frota.size()));
    EXPECT_TRUE(todos(TerminalTable::ColOnline, [](const QString& s) { return s == "Off-line"; }));
    EXPECT_FALSE(janela->acaoParar()->isEnabled());

    iniciar();
    // Being on-line is not enough here: the version column fills from what the terminal reports,
    // so the wait asks for both.
    ASSERT_TRUE(ate([&] {
        return todos(TerminalTable::ColOnline, [](const QString& s) { return s == "On-line"; }) &&
               todos(TerminalTable::ColVersao, [](const QString& s) { return !s.isEmpty(); });
    })) << log.linhas().join('\n').toStdString();
    EXPECT_FALSE(janela->acaoIniciar()->isEnabled());
    EXPECT_TRUE(janela->acaoParar()->isEnabled());

    janela->acaoParar()->trigger();
    // The simulated terminals go on ticking during this wait, so the rows have to turn "Off-line"
    // with the terminals still running at the other end.
    ASSERT_TRUE(ate([&] {
        return todos(TerminalTable::ColOnline, [](const QString& s) { return s == "Off-line"; });
    }));
    EXPECT_TRUE(janela->acaoIniciar()->isEnabled());
    EXPECT_FALSE(janela->acaoParar()->isEnabled());
}

TEST_F(MainWindowTest, AReadShowsInTheGridAndTheEventLog) {
    iniciar();
    // The grid gives the server's view and model().online() the terminal's own. The two can change
    // at different moments, so the read waits for both.
    ASSERT_TRUE(ate([&] {
        return celula(2, TerminalTable::ColOnline) == "On-line" && sim(2).model().online();
    }));
    // read() answers with a text, and an empty one is expected; anything else is printed by the
    // failed comparison.
    ASSERT_EQ(sim(2).model().read(QStringLiteral("1001"), 1), QString());
    sim(2).flush();
    ASSERT_TRUE(ate([&] { return celula(2, TerminalTable::ColUltimoEvento).contains("1001"); }));
    EXPECT_TRUE(celula(2, TerminalTable::ColUltimoEvento).contains("ACESSO LIBERADO"))
        << celula(2, TerminalTable::ColUltimoEvento).toStdString();
    // Terminal 3 read nothing, so its cell must stay empty: the event belongs to one row.
    EXPECT_TRUE(celula(3, TerminalTable::ColUltimoEvento).isEmpty());
    EXPECT_TRUE(janela->memo()->toPlainText().contains("Vexa 2: crachá 1001 - ANA"))
        << janela->memo()->toPlainText().toStdString();
}

TEST_F(MainWindowTest, SalvarWritesTheLogToTheChosenFileAndReportsAFailure) {
    log.info(lcMachine(), QStringLiteral("primeira linha"));
    log.info(lcMachine(), QStringLiteral("segunda linha"));
    QTemporaryDir pasta;
    const QString escolhido = pasta.filePath(QStringLiteral("eventos"));  // no extension
    // The name has no extension and Salvar adds one: "eventos" becomes "eventos.txt". The file is
    // filled beforehand to show that saving replaces its content and does not append.
    QFile antigo(escolhido + ".txt");
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("conteúdo antigo que some\n");
    antigo.close();
    QStringList falhas;
    janela->setRelatarFalha([&](const QString& f) { falhas << f; });

    // Stands in for the file dialog, which would otherwise wait for a person.
    janela->setEscolherArquivo([&] { return escolhido; });
    janela->Salvar();
    QFile salvo(escolhido + ".txt");
    ASSERT_TRUE(salvo.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(salvo.readAll());
    EXPECT_FALSE(texto.contains("antigo"));
    // Starts at the bracket that closes the time stamp, so the check does not depend on the clock.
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
    // Starts as true so that the false expected below can only come from the window's call.
    bool padrao = true;
    janela->setResponder([&](const QString& texto, bool p) {
        pergunta = texto;
        padrao = p;
        return false;
    });
    // close() returns false when the window refuses the close event, which is what the answer "No"
    // must lead to.
    EXPECT_FALSE(janela->close());
    EXPECT_EQ(pergunta, QStringLiteral("Deseja realmente sair do Servidor?"));
    EXPECT_FALSE(padrao);  // "No" is the default button
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(fechando, 0);

    janela->setResponder([](const QString&, bool) { return true; });
    EXPECT_TRUE(janela->close());
    // One in total: the refused attempt before it must not have sent the signal.
    EXPECT_EQ(fechando, 1);
}

TEST_F(MainWindowTest, AReleaseAndARefusalMarkTheirRowsAndCountInTheSummary) {
    iniciarTodos();
    retrato(QStringLiteral("demo-online"));
    EXPECT_EQ(janela->summary().counts().online, int(frota.size()));
    EXPECT_EQ(janela->summary().counts().inOperation, int(frota.size()));

    // Ana through terminal 2; an unknown badge at terminal 3.
    ASSERT_EQ(sim(2).model().read(QStringLiteral("1001"), 1), QString());
    sim(2).flush();
    // The passage is sent only once the terminal waits for the turn; it has to answer the release,
    // not come ahead of it.
    ASSERT_TRUE(ate([&] {
        return celula(2, TerminalTable::ColEstado) == QStringLiteral("Liberado, aguardando giro");
    })) << celula(2, TerminalTable::ColEstado).toStdString();
    ASSERT_EQ(sim(2).model().pass(), QString());
    sim(2).flush();
    // The refusal goes to another terminal, so a mark on the wrong row would be noticed.
    ASSERT_EQ(sim(3).model().read(QStringLiteral("5555"), 1), QString());
    sim(3).flush();
    // The counts change only on a refresh, so each check makes one. Waiting for terminal 2 to be
    // back at "Aguardando leitura" shows that its release has run its full course.
    ASSERT_TRUE(ate([&] {
        janela->refreshSummary();
        return janela->summary().counts().passagesToday == 1 &&
               janela->summary().counts().refusalsToday == 1 &&
               celula(2, TerminalTable::ColEstado) == QStringLiteral("Aguardando leitura");
    })) << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(marcas(3).refused);
    EXPECT_FALSE(marcas(2).refused);
    EXPECT_FALSE(marcas(2).offline);
    EXPECT_EQ(janela->grade()
                  ->model()
                  ->index(linha(3), TerminalTable::ColUltimoEvento)
                  .data(Qt::BackgroundRole)
                  .value<QColor>(),
              kRefusedBackground);
    EXPECT_TRUE(celula(3, TerminalTable::ColUltimoEvento).contains("NAO CADASTRADO"));
    retrato(QStringLiteral("liberado-e-recusado"));

    // Its details: the terminal's own lines and its link's counters.
    emit janela->grade()->doubleClicked(janela->grade()->model()->index(linha(3), 0));
    auto detalhes = janela->findChildren<TerminalDetails*>();
    ASSERT_EQ(detalhes.size(), 1);
    QStringList textos;
    for (auto* l : detalhes[0]->findChildren<QLabel*>()) textos << l->text();
    for (auto* t : detalhes[0]->findChildren<QPlainTextEdit*>()) textos << t->toPlainText();
    const QString tudo = textos.join('\n');
    EXPECT_TRUE(tudo.contains("Vexa 3: crachá 5555")) << tudo.toStdString();
    EXPECT_FALSE(tudo.contains("Vexa 2: crachá 1001")) << tudo.toStdString();
    // Looks for a label whose whole text is this one: one read, of which one was refused. The
    // other checks search the joined text for a part.
    EXPECT_TRUE(textos.contains("1 (1 recusadas)")) << tudo.toStdString();
    EXPECT_TRUE(tudo.contains("recusado, código")) << tudo.toStdString();
    retrato(QStringLiteral("detalhes-do-terminal"), detalhes[0]);
}

TEST_F(MainWindowTest, AnOfflineTerminalStandsOutAndAStoppedSiteSaysParado) {
    // Before communication starts, nothing is being watched.
    EXPECT_TRUE(todos(TerminalTable::ColEstado, [](const QString& s) { return s == "Parado"; }));
    EXPECT_FALSE(marcas(1).offline);
    iniciarTodos();
    EXPECT_FALSE(marcas(5).offline);

    sim(5).dropConnection();
    // Both conditions are tested in one check, because the simulated terminal keeps ticking and
    // the connection may come back.
    ASSERT_TRUE(ate([&] {
        janela->refreshSummary();
        return marcas(5).offline && janela->summary().counts().online == int(frota.size()) - 1;
    }));
    EXPECT_FALSE(marcas(4).offline);
    EXPECT_EQ(janela->grade()
                  ->model()
                  ->index(linha(5), TerminalTable::ColDescricao)
                  .data(Qt::BackgroundRole)
                  .value<QColor>(),
              kOfflineBackground);
    retrato(QStringLiteral("terminal-offline"));

    janela->acaoParar()->trigger();
    ASSERT_TRUE(ate([&] {
        return todos(TerminalTable::ColOnline, [](const QString& s) { return s == "Off-line"; });
    }));
    // The roster still holds the states they were in; the grid says they are stopped.
    EXPECT_TRUE(todos(TerminalTable::ColEstado, [](const QString& s) { return s == "Parado"; }));
    // The row still says "Off-line", but the mark is for terminals that are missing while
    // communication runs.
    EXPECT_FALSE(marcas(5).offline);
    EXPECT_TRUE(marcas(5).stopped);
    retrato(QStringLiteral("parado"));
}

TEST_F(MainWindowTest, TheCloseQuestionAndTheTrayMenuSpeakPortuguese) {
    QStringList botoes;
    // Queued before the question opens, since Pergunta blocks. The timer fires inside the box's
    // own event loop, reads the buttons and presses "No", which lets Pergunta return false.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) botoes << b->text().remove(u'&');
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(janela->Pergunta(QStringLiteral("Deseja realmente sair do Servidor?"), false));
    // The order of a message box's buttons depends on the platform, so they are sorted before
    // comparing.
    botoes.sort();
    EXPECT_EQ(botoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));

    QStringList itens;
    for (QAction* a : janela->trayMenu()->actions())
        if (!a->isSeparator()) itens << a->text();
    EXPECT_EQ(itens, (QStringList{"Abrir", "Iniciar Comunicação", "Parar Comunicação", "Sair"}));
    // The menu holds the window's own action, not a copy, so enabling or disabling it acts on
    // both.
    EXPECT_TRUE(janela->trayMenu()->actions().contains(janela->acaoIniciar()));
    EXPECT_FALSE(productIcon().availableSizes().isEmpty());
    // popup() returns at once, where exec() would block until the menu closed.
    janela->trayMenu()->popup(janela->mapToGlobal(QPoint(120, 80)));
    retrato(QStringLiteral("menu-da-bandeja"), janela->trayMenu());
    janela->trayMenu()->hide();

    // "Sair" asks the question.
    int perguntas = 0;
    // The comma counts the question and then answers "No", so the window must still be open
    // afterwards.
    janela->setResponder([&](const QString&, bool) { return ++perguntas, false; });
    for (QAction* a : janela->trayMenu()->actions())
        if (a->text() == QStringLiteral("Sair")) a->trigger();
    EXPECT_EQ(perguntas, 1);
    EXPECT_TRUE(janela->isVisible());
}

TEST_F(MainWindowTest, TheLastErrorLeadsToItsLineInTheEventLog) {
    EXPECT_EQ(janela->summary().lastErrorText(), QStringLiteral("Nenhum erro"));
    // Logged as information on purpose: the summary has to recognise an error by its words, not by
    // its level.
    log.info(lcMachine(), QStringLiteral("Erro ao liberar terminal. Terminal 4 não responde"));
    // Pushes the error 200 lines up, and the filter set below hides it, so showLastError() has to
    // clear the filter before it can select the line.
    for (int i = 0; i < 200; ++i) log.info(lcMachine(), QStringLiteral("Vexa 1: linha %1").arg(i));
    const QString erro = janela->summary().lastError();
    ASSERT_TRUE(erro.endsWith("Erro ao liberar terminal. Terminal 4 não responde"));
    janela->logView()->setFilter(QStringLiteral("Vexa 1:"));
    EXPECT_TRUE(janela->showLastError());
    EXPECT_EQ(janela->memo()->textCursor().selectedText(), erro);
    EXPECT_TRUE(janela->logView()->filter().isEmpty());
}

}  // namespace
}  // namespace zelvar::test
