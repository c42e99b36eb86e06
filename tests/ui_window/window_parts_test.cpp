// The window's parts alone, on the offscreen platform: the state in the operator's words,
// the firmware's short text, the marks that make a row stand out, the summary's counts,
// and the event log's following and filter.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "common/service_metrics.h"
#include "data/terminal_table.h"
#include "gui_app.h"
#include "protocol/estados.h"
#include "ui/grid_model.h"
#include "ui/headless_ui.h"
#include "ui/log_view.h"
#include "ui/main_window.h"
#include "ui/site_model.h"
#include "ui/site_summary.h"
#include "ui/terminal_details.h"
#include "ui/terminal_texts.h"

namespace zelvar::test {
namespace {

// Feeds the window's parts hand-made rows, counters and log lines and checks what comes out, with
// no database, driver or terminal behind them. The text functions are tested first, then GridModel
// over a TerminalTable, then the SiteModel that the window and the headless interface share, then
// the summary and the log view. row() makes the table rows for the model tests, and LogViewTest
// adds a filled log view to this fixture. Dates, codes and lines are fixed by the tests, so the
// expected counts can be worked out by hand.
class WindowParts : public ::testing::Test {
  protected:
    // Widgets, icons and pixmaps need the application object, and the fixture is constructed
    // before SetUp, so nothing of that kind may be a plain member of it.
    void SetUp() override { ensureGuiApp(); }
};

TEST_F(WindowParts, StatesReadInTheOperatorsWords) {
    // Several states may share one label: polling and the on-line ping both read "Aguardando
    // leitura", because the operator has nothing different to do.
    const struct {
        const char* state;
        const char* label;
    } cases[] = {
        {"ESTADO_POLLING", "Aguardando leitura"},
        {"ESTADO_ENVIAR_PING_ONLINE", "Aguardando leitura"},
        {"ESTADO_MONITORAR_GIRO_CATRACA", "Liberado, aguardando giro"},
        {"ESTADO_MONITORAR_EVENTO_SENSOR", "Aguardando leitura ou passagem"},
        {"ESTADO_RECONECTAR", "Reconectando"},
        {"ESTADO_CONECTAR", "Conectando"},
        {"ESTADO_ENVIAR_CFG_ONLINE", "Configurando"},
        {"ESTADO_CONFIGURAR_ENTRADAS_ONLINE", "Configurando"},
        {"ESTADO_ENVIAR_DATA_HORA", "Acertando o relógio"},
        {"ESTADO_VALIDAR_ACESSO", "Validando acesso"},
        {"ESTADO_COLETA_BILHETES_VEXA_NET", "Coletando bilhetes off-line"},
        {"ESTADO_MONITORAR_URNA", "Aguardando cartão na urna"},
        {"ESTADO_REQUISICAO_LISTA_DIGITAL6xx", "Manutenção de digitais"},
        {"ESTADO_RECEBER_MODELO_BIO", "Identificando o módulo biométrico"},
        {"ESTADO_REVISTA", "Selecionado para revista"},
        // Not a state of the machine: shown as it came; nothing stays nothing.
        {"ESTADO_200", "ESTADO_200"},
        {"", ""},
    };
    // Both sides are read as UTF-8, since the labels carry accents that a Latin-1 reading would
    // break.
    for (const auto& c : cases)
        EXPECT_EQ(stateLabel(QString::fromUtf8(c.state)), QString::fromUtf8(c.label)) << c.state;
}

TEST_F(WindowParts, EveryStateHasALabelOfItsOwnWords) {
    // Guards against a state added without a label. stateLabel() hands back a name it does not
    // know unchanged, as with "ESTADO_200" above, so a label that still begins with "ESTADO" shows
    // the gap.
    for (int e = 0; e < ESTADO_COUNT; ++e) {
        const QString name = QLatin1String(nomeEstado(e));
        const QString label = stateLabel(name);
        EXPECT_FALSE(label.isEmpty()) << name.toStdString();
        EXPECT_FALSE(label.startsWith(QLatin1String("ESTADO"))) << name.toStdString();
    }
}

TEST_F(WindowParts, FingerprintStatesAreTheBioAndTemplateOnes) {
    EXPECT_TRUE(isFingerprintState(QStringLiteral("ESTADO_INCLUIR_DIGITAL")));
    EXPECT_TRUE(isFingerprintState(QStringLiteral("ESTADO_SOLICITAR_RESPOSTA_BIO6xx")));
    // The PC reader's window is a terminal waiting for a read, as in polling.
    EXPECT_FALSE(isFingerprintState(QStringLiteral("ESTADO_CAPTURA_TATU")));
    EXPECT_TRUE(isFingerprintState(QStringLiteral("ESTADO_MANUTENCAO_TEMPLATES")));
    // Ordinary access states, and an empty one from a terminal with no state yet, must not take
    // the fingerprint colour.
    EXPECT_FALSE(isFingerprintState(QStringLiteral("ESTADO_POLLING")));
    EXPECT_FALSE(isFingerprintState(QStringLiteral("ESTADO_REVISTA")));
    EXPECT_FALSE(isFingerprintState(QString()));
}

TEST_F(WindowParts, FirmwareInOneShortText) {
    // Empty parts vanish together with their punctuation: no Bio version drops the "· Bio" piece
    // and no model drops the brackets. The two are independent, so "6.0.3" with only a model gives
    // "Vexa 6.0.3 (MDB02)". A version of "0.0.0" is still a version and is shown.
    const struct {
        const char* reported;
        const char* shown;
    } cases[] = {
        {"Versao Vexa : 6.2.1 Versão Bio :  - Modelo : ", "Vexa 6.2.1"},
        {"Versao Vexa : 5.1.0 Versão Bio : 2.0 - Modelo : MDB01", "Vexa 5.1.0 · Bio 2.0 (MDB01)"},
        {"Versao Vexa : 6.0.3 Versão Bio :  - Modelo : MDB02", "Vexa 6.0.3 (MDB02)"},
        {"Versao Vexa : 0.0.0 Versão Bio :  - Modelo : ", "Vexa 0.0.0"},
        // Another shape, or nothing yet: as it is.
        {"firmware desconhecido", "firmware desconhecido"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmwareText(QString::fromUtf8(c.reported)), QString::fromUtf8(c.shown))
            << c.reported;
}

// Builds a table row with only the fields that the tests vary. `online` has three values: true,
// false, and none for a terminal that has not been on-line yet. `resultado` is none until a
// decision exists.
TerminalTable::Row row(int numero, std::optional<bool> online,
                       const char* estado = "ESTADO_POLLING",
                       std::optional<int> resultado = std::nullopt, bool manutencao = false) {
    TerminalTable::Row r;
    r.codTerminal = numero;
    r.modeloTerminal = QStringLiteral("Orbita");
    r.descricao = QStringLiteral("Catraca da portaria principal do bloco administrativo");
    r.online = online;
    r.estado = QString::fromUtf8(estado);
    r.emManutencao = manutencao;
    // Tests whether there is a result, not its value: 0 is a decision too, and releases. Without
    // one the last event stays empty, as in a row where nobody has passed.
    if (resultado) {
        r.ultimoResultado = resultado;
        r.ultimoEvento = QStringLiteral("08:00:00 1001 - ANA / TEXTO");
    }
    return r;
}

TEST_F(WindowParts, RowsStandOutByTheirConditions) {
    // The marks are independent, but a row has one background. With several marks, offline wins
    // over refused and fingerprint wins over refused. Result 51 on an offline terminal therefore
    // sets both marks and gives the offline colour. Results 0 and 43 are releases; 51 and 54 are
    // refusals.
    const struct {
        const char* what;
        TerminalTable::Row row;
        bool communicating;
        bool offline, refused, fingerprint;
        std::optional<QColor> background;
    } cases[] = {
        {"online, released", row(1, true, "ESTADO_POLLING", 0), true, false, false, false, {}},
        {"released without direction",
         row(1, true, "ESTADO_POLLING", 43),
         true,
         false,
         false,
         false,
         {}},
        {"no decision yet", row(1, true), true, false, false, false, {}},
        {"refused", row(1, true, "ESTADO_POLLING", 51), true, false, true, false,
         kRefusedBackground},
        {"release time ran out", row(1, true, "ESTADO_POLLING", 54), true, false, true, false,
         kRefusedBackground},
        {"offline", row(1, false), true, true, false, false, kOfflineBackground},
        {"never online", row(1, std::nullopt), true, true, false, false, kOfflineBackground},
        {"offline and refused: offline first", row(1, false, "ESTADO_RECONECTAR", 51), true, true,
         true, false, kOfflineBackground},
        {"template job", row(1, true, "ESTADO_POLLING", std::nullopt, true), true, false, false,
         true, kFingerprintBackground},
        {"bio request", row(1, true, "ESTADO_RECEBER_RESPOSTA_BIO"), true, false, false, true,
         kFingerprintBackground},
        {"template job over a refusal", row(1, true, "ESTADO_INCLUIR_DIGITAL", 51), true, false,
         true, true, kFingerprintBackground},
        // Stopped: nothing is watched, nothing is alarming; the state says so.
        {"stopped",
         row(1, std::nullopt, "ESTADO_POLLING", std::nullopt, true),
         false,
         false,
         false,
         false,
         {}},
    };
    for (const auto& c : cases) {
        // A new table and model for each case, so no mark is carried over. The model points to the
        // table and is declared after it, so it is destroyed first.
        TerminalTable table;
        table.setRows({c.row});
        GridModel model;
        model.setSourceModel(&table);
        model.setCommunicating(c.communicating);
        const RowMarks m = model.marks(0);
        EXPECT_EQ(m.offline, c.offline) << c.what;
        EXPECT_EQ(m.refused, c.refused) << c.what;
        EXPECT_EQ(m.fingerprint, c.fingerprint) << c.what;
        // The colour has to cover the whole row. An unmarked row must give no value at all, which
        // leaves the view to paint its normal background.
        for (int col = 0; col < TerminalTable::ColCount; ++col) {
            const QVariant bg = model.index(0, col).data(Qt::BackgroundRole);
            if (c.background)
                EXPECT_EQ(bg.value<QColor>(), *c.background) << c.what << " column " << col;
            else
                EXPECT_FALSE(bg.isValid()) << c.what << " column " << col;
        }
        // Each mark has its icon, beside its colour.
        const auto icon = [&](int col) {
            return model.index(0, col).data(Qt::DecorationRole).value<QIcon>();
        };
        // Compares both ways: the icon must be there when the mark is set and absent when it is
        // not. Refusals show it beside the last event, fingerprint work beside the state.
        EXPECT_EQ(!icon(TerminalTable::ColUltimoEvento).isNull(), c.refused) << c.what;
        EXPECT_EQ(!icon(TerminalTable::ColEstado).isNull(), c.fingerprint) << c.what;
        // Unlike the other two, this column has an icon in every case, stopped and never on-line
        // included.
        EXPECT_FALSE(icon(TerminalTable::ColOnline).isNull()) << c.what;
        const QString estado = model.index(0, TerminalTable::ColEstado).data().toString();
        // When communication is stopped the word "Parado" replaces the state, whatever the table
        // holds. The stopped case carries a template job to show that this does not raise its mark
        // either.
        if (!c.communicating) {
            EXPECT_EQ(estado, QStringLiteral("Parado")) << c.what;
            EXPECT_EQ(model.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), kStoppedText);
        } else {
            // Only shows that the grid goes through stateLabel(); the words themselves are checked
            // in the table of labels above.
            EXPECT_EQ(estado, stateLabel(c.row.estado)) << c.what;
        }
    }
}

TEST_F(WindowParts, CellsKeepTheirWholeTextInTheTooltip) {
    TerminalTable table;
    TerminalTable::Row r = row(7, true, "ESTADO_MONITORAR_GIRO_CATRACA", 0);
    r.versao = QStringLiteral("Versao Vexa : 5.1.0 Versão Bio : 2.0 - Modelo : MDB01");
    table.setRows({r});
    GridModel model;
    model.setSourceModel(&table);
    model.setCommunicating(true);
    // The display role gives the short text for the column and the tooltip the stored one, so the
    // raw state name and the full firmware report remain within reach.
    const auto tip = [&](int col) { return model.index(0, col).data(Qt::ToolTipRole).toString(); };
    EXPECT_EQ(tip(TerminalTable::ColDescricao), r.descricao);
    EXPECT_EQ(tip(TerminalTable::ColVersao), r.versao);
    EXPECT_EQ(tip(TerminalTable::ColEstado), QStringLiteral("ESTADO_MONITORAR_GIRO_CATRACA"));
    EXPECT_EQ(tip(TerminalTable::ColUltimoEvento), r.ultimoEvento);
    EXPECT_EQ(model.index(0, TerminalTable::ColEstado).data().toString(),
              QStringLiteral("Liberado, aguardando giro"));
    EXPECT_EQ(model.index(0, TerminalTable::ColVersao).data().toString(),
              QStringLiteral("Vexa 5.1.0 · Bio 2.0 (MDB01)"));
}

// The window and any other view (the web console) read one model of the site: the same
// row texts, the same summary, the same word on whether communication runs, whichever
// operator interface hears it.
TEST_F(WindowParts, TheWindowAndOtherViewsReadOneModelOfTheSite) {
    EventLog log;
    TerminalTable table;
    // The state says released while the last result, 3, is a refusal. The mark checked below
    // therefore comes from the result and not from the state.
    TerminalTable::Row r = row(7, true, "ESTADO_MONITORAR_GIRO_CATRACA", 3);
    r.versao = QStringLiteral("Versao Vexa : 5.1.0 Versão Bio : 2.0 - Modelo : MDB01");
    table.setRows({r});
    // Declared after the table and the log it reads and before the window built on it, so that
    // each is destroyed before what it uses.
    SiteModel site(table, log);
    TfrmMainTop janela(site);
    // Turns off the question on closing, which nobody would be there to answer.
    janela.setConfirmClose(false);
    const auto grid = [&](int col, int role = Qt::DisplayRole) {
        return janela.grade()->model()->index(0, col).data(role).toString();
    };

    // The headless interface tells the site; the window follows it.
    HeadlessUi headless;
    // From here a change of communication goes from the headless interface to the site, and from
    // the site to the window. The window is not told directly.
    headless.setSite(&site);
    headless.setComunicando(true);
    EXPECT_TRUE(site.communicating());
    EXPECT_TRUE(janela.acaoParar()->isEnabled());
    const RowTexts t = site.rowTexts(0);
    EXPECT_EQ(grid(TerminalTable::ColEstado), t.state);
    EXPECT_EQ(t.state, QStringLiteral("Liberado, aguardando giro"));
    EXPECT_EQ(grid(TerminalTable::ColVersao), t.firmware);
    EXPECT_EQ(grid(TerminalTable::ColUltimoEvento, Qt::ToolTipRole), t.lastEventWhole);
    EXPECT_TRUE(t.marks.refused);

    // The window tells it too; the rows then read "Parado" for everyone.
    janela.setComunicando(false);
    // The same link in the other direction: the window's call must change the site's state, not
    // only its own buttons.
    EXPECT_FALSE(site.communicating());
    EXPECT_EQ(site.rowTexts(0).state, QStringLiteral("Parado"));
    EXPECT_EQ(grid(TerminalTable::ColEstado), QStringLiteral("Parado"));

    // One summary: an error line in the log is the last error of both.
    log.error(lcMachine(), QStringLiteral("Falha ao gravar o histórico"));
    // Compares addresses: the window must hand out the site's summary itself, since two equal
    // copies could drift apart later.
    EXPECT_EQ(&janela.summary(), &site.summary());
    EXPECT_TRUE(site.summary().lastError().endsWith(QStringLiteral("Falha ao gravar o histórico")));
    // The counts are worked out on refresh. The one row counts as in operation even though
    // communication is stopped.
    site.refresh();
    EXPECT_EQ(site.summary().counts().inOperation, 1);
}

TEST_F(WindowParts, TheSummaryCountsTerminalsPassagesAndRefusalsOfTheDay) {
    TerminalTable table;
    // Two of the four are on-line: false and "not yet known" both count as not on-line.
    table.setRows({row(1, true), row(2, false), row(3, std::nullopt), row(4, true)});
    ServiceMetrics counters;
    // Six decisions: 0, 0 and 43 release, while 51, 54 and 12 refuse. A release is not yet a
    // passage; passages are counted by their own calls below.
    for (int code : {0, 0, 43, 51, 54, 12}) counters.countDecision(code);
    counters.countPassage();
    counters.countPassage();
    SiteSummary summary;
    // The day is passed in instead of read from the clock, which lets the test cross midnight by
    // adding one.
    const QDate today(2026, 3, 10);
    summary.refresh(table, counters.snapshot(), today);
    EXPECT_EQ(summary.counts().inOperation, 4);
    EXPECT_EQ(summary.counts().online, 2);
    EXPECT_EQ(summary.counts().passagesToday, 2u);
    EXPECT_EQ(summary.counts().refusalsToday, 3u);  // 51, 54, 12; 0 and 43 release
    EXPECT_EQ(summary.terminalsText(), QStringLiteral("Terminais on-line: 2 de 4"));
    EXPECT_EQ(summary.todayText(), QStringLiteral("Hoje: 2 passagens, 3 recusas"));

    // The next day counts from its first reading.
    counters.countDecision(51);
    // The counters only grow, so the first reading of a new day becomes its starting point. They
    // stand at 2 passages and 4 refusals here; the refusal counted just before this reading falls
    // outside the new day, which starts at 0 and 0.
    summary.refresh(table, counters.snapshot(), today.addDays(1));
    EXPECT_EQ(summary.counts().passagesToday, 0u);
    EXPECT_EQ(summary.counts().refusalsToday, 0u);
    counters.countPassage();
    counters.countDecision(51);
    counters.countDecision(0);
    // The counters now stand at 3 and 5, less the starting point of 2 and 4, which gives 1 and 1.
    // The release with code 0 adds to neither, and the text changes to the singular.
    summary.refresh(table, counters.snapshot(), today.addDays(1));
    EXPECT_EQ(summary.counts().passagesToday, 1u);
    EXPECT_EQ(summary.counts().refusalsToday, 1u);
    EXPECT_EQ(summary.todayText(), QStringLiteral("Hoje: 1 passagem, 1 recusa"));

    // Counters set back (a reset) count from zero, never wrap round.
    counters.reset();
    counters.countDecision(51);
    summary.refresh(table, counters.snapshot(), today.addDays(1));
    EXPECT_EQ(summary.counts().passagesToday, 0u);
    EXPECT_EQ(summary.counts().refusalsToday, 1u);

    // Online marks follow the table.
    table.setOnline(2, true);
    summary.refresh(table, counters.snapshot(), today.addDays(1));
    EXPECT_EQ(summary.counts().online, 3);
}

TEST_F(WindowParts, TheSummarySaysTheDatabaseAndTheLastError) {
    SiteSummary summary;
    // Before anyone reports a status the summary assumes that the database is there.
    EXPECT_EQ(summary.databaseText(), QStringLiteral("Banco: conectado"));
    summary.setDatabase({.available = false});
    EXPECT_EQ(summary.databaseText(), QStringLiteral("Banco: indisponível"));
    // A database can be reachable and still fail to answer decisions, and the operator gets a
    // separate text for that.
    summary.setDatabase({.available = true, .decisionsFailing = true});
    EXPECT_EQ(summary.databaseText(), QStringLiteral("Banco: decisões sem resposta"));

    EXPECT_EQ(summary.lastErrorText(), QStringLiteral("Nenhum erro"));
    const QString erro = QStringLiteral("[10/03/2026 - 08:01] - Erro ao importar acesso (3): x");
    summary.noteLogLine(erro);
    // An ordinary line after the error must not take its place: the last error stays until another
    // error comes.
    summary.noteLogLine(QStringLiteral("[10/03/2026 - 08:02] - Vexa 2: crachá 1001 - ANA"));
    EXPECT_EQ(summary.lastError(), erro);
    EXPECT_TRUE(summary.tooltip().contains(erro));
    EXPECT_TRUE(summary.tooltip().contains(QStringLiteral("Banco: decisões sem resposta")));
}

TEST_F(WindowParts, ErrorLinesAreThoseThatReportAFailure) {
    // The wording decides, and case does not matter ("Erro", "ERRO"). A denied badge is normal
    // work and not a failure. "indisponível" is an error while "disponível novamente" reports a
    // recovery, although one word contains the other.
    const struct {
        const char* line;
        bool error;
    } cases[] = {
        {"Erro ao liberar terminal. x", true},
        {"ERRO ao importar acesso (3): y", true},
        {"Vexa 3: falha no passo 29: z; o terminal reconecta", true},
        {"Não foi possível abrir a porta de comunicação com as estações.", true},
        {"Banco de dados indisponível (x); passagens guardadas", true},
        {"Vexa 4: conexão perdida.", true},
        {"Vexa 2: crachá 1001 - ANA / ACESSO LIBERADO", false},
        {"Vexa 2: crachá 9999 - ACESSO NEGADO / BLOQUEADO", false},
        {"Comunicação iniciada.", false},
        {"Banco de dados disponível novamente (x).", false},
        {"Vexa 1 identificado: Versao Vexa : 6.2.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteSummary::isErrorLine(QString::fromUtf8(c.line)), c.error) << c.line;
}

// A log view on screen, with lines long enough to wrap.
class LogViewTest : public WindowParts {
  protected:
    void SetUp() override {
        // The application must exist before the view, so the base SetUp runs first. For the same
        // reason the view is a pointer filled here.
        WindowParts::SetUp();
        // Keeps at most 200 lines. The 120 added below stay under that, so tests can append some
        // more before the oldest are dropped.
        view = std::make_unique<LogView>(200);
        view->resize(600, 200);
        view->show();
        for (int i = 0; i < 120; ++i) view->appendLine(line(i));
    }
    // The terminal number is the last digit of i, which makes the matches easy to count: line(123)
    // is "Vexa 3: linha 123". The 60 letters make the line wrap in narrow views.
    static QString line(int i) {
        return QStringLiteral("[10/03/2026 - 08:00] - Vexa %1: linha %2 ").arg(i % 10).arg(i) +
               QString(60, u'x');
    }
    QScrollBar* bar() const { return view->text()->verticalScrollBar(); }
    bool atEnd() const { return bar()->value() == bar()->maximum(); }
    // The last line in the document, whether or not it is scrolled into view; atEnd() covers the
    // scrolling.
    QString lastShown() const { return view->text()->document()->lastBlock().text(); }

    std::unique_ptr<LogView> view;
};

TEST_F(LogViewTest, FollowsNewLinesUntilTheOperatorScrollsUp) {
    // Without something to scroll, the start and the end would be the same place and the checks
    // below would prove nothing.
    ASSERT_GT(bar()->maximum(), 0);
    EXPECT_TRUE(atEnd());
    EXPECT_TRUE(view->text()->following());

    // The operator scrolls up: new lines come in below, the view stays where it is.
    bar()->setValue(bar()->maximum() / 3);
    const int where = bar()->value();
    EXPECT_FALSE(view->text()->following());
    // Brings the total to 130, still below the bound, so no line is dropped from the top and the
    // same bar value still means the same place.
    for (int i = 120; i < 130; ++i) view->appendLine(line(i));
    EXPECT_EQ(bar()->value(), where);
    EXPECT_FALSE(atEnd());

    // Back at the end: following again.
    bar()->setValue(bar()->maximum());
    view->appendLine(line(130));
    EXPECT_TRUE(atEnd());
    EXPECT_EQ(lastShown(), line(130));
}

TEST_F(LogViewTest, KeepsFollowingThroughAResize) {
    // A new width wraps the lines differently and so moves the end of the bar. The view must not
    // take that for the operator scrolling away.
    for (const QSize size : {QSize(300, 200), QSize(900, 120), QSize(250, 300)}) {
        view->resize(size);
        EXPECT_TRUE(view->text()->following()) << size.width();
        view->appendLine(line(size.width()));
        EXPECT_TRUE(atEnd()) << size.width();
        EXPECT_EQ(lastShown(), line(size.width()));
    }
}

TEST_F(LogViewTest, TheFilterShowsTheMatchingLinesOldAndNew) {
    view->setFilter(QStringLiteral("vexa 3:"));  // case ignored
    const QStringList shown = view->text()->toPlainText().split(u'\n');
    EXPECT_EQ(shown.size(), 12);
    for (const QString& l : shown) EXPECT_TRUE(l.contains(QStringLiteral("Vexa 3:")));
    view->appendLine(line(123));  // Vexa 3
    view->appendLine(line(124));  // Vexa 4: filtered out, kept
    EXPECT_EQ(lastShown(), line(123));
    EXPECT_EQ(view->text()->document()->blockCount(), 13);

    view->setFilter(QString());
    // 120 lines from SetUp and the two added under the filter, the hidden one included.
    EXPECT_EQ(view->text()->document()->blockCount(), 122);
    EXPECT_EQ(lastShown(), line(124));

    // A filter nothing matches shows nothing, and takes nothing away.
    view->setFilter(QStringLiteral("nada disso"));
    // Checks the text and not the block count, because an empty document still has one block.
    EXPECT_TRUE(view->text()->toPlainText().isEmpty());
    // Clears the box as the operator would, which must lift the filter just as setFilter() with an
    // empty text does.
    view->filterBox()->clear();
    EXPECT_EQ(view->text()->document()->blockCount(), 122);
}

TEST_F(LogViewTest, KeepsItsBoundAndFindsALineBehindTheFilter) {
    // SetUp stopped at 119, so 120 and 121 are never written. The 278 lines added here pass the
    // bound, and the last 200 are exactly 200 to 399.
    for (int i = 122; i < 400; ++i) view->appendLine(line(i));
    EXPECT_EQ(view->text()->document()->blockCount(), 200);
    EXPECT_EQ(view->text()->document()->firstBlock().text(), line(200));
    view->setFilter(QStringLiteral("Vexa 5:"));
    EXPECT_EQ(view->text()->document()->blockCount(), 20);

    // A line the filter hides: the filter goes, the line is selected.
    EXPECT_TRUE(view->showLine(line(301)));
    EXPECT_TRUE(view->filter().isEmpty());
    EXPECT_EQ(view->text()->textCursor().selectedText(), line(301));
    // A line the bound dropped is not there any more.
    EXPECT_FALSE(view->showLine(line(10)));
}

TEST_F(WindowParts, DetailsTakeTheTerminalsOwnLines) {
    const QStringList log = {
        QStringLiteral("[..] - Vexa 2: crachá 1001 - ANA"),
        QStringLiteral("[..] - Vexa 21: crachá 1002 - BIA"),
        QStringLiteral("[..] - Vexa 2 identificado: Vexa 6.2.1"),
        QStringLiteral("[..] - Lista off-line do equipamento 2: 12 cartões"),
        QStringLiteral("[..] - Comunicação iniciada."),
        QStringLiteral("[..] - Vexa 2: conexão perdida."),
    };
    // Three wordings count as the terminal's own: "Vexa 2:", "Vexa 2 identificado" and
    // "equipamento 2:". The number has to match whole, so "Vexa 21" is left out, and so is a line
    // that names no terminal.
    EXPECT_EQ(TerminalDetails::linesOf(2, log, 10), (QStringList{log[0], log[2], log[3], log[5]}));
    // The limit keeps the newest lines, still in the order of the log: of the four matches, the
    // last two remain.
    EXPECT_EQ(TerminalDetails::linesOf(2, log, 2), (QStringList{log[3], log[5]}));
    EXPECT_EQ(TerminalDetails::linesOf(21, log, 10), QStringList{log[1]});
    EXPECT_TRUE(TerminalDetails::linesOf(9, log, 10).isEmpty());
}

}  // namespace
}  // namespace zelvar::test
