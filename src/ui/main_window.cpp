/*
 * Builds the operator's window over one SiteModel and turns its state into widgets: terminal grid,
 * summary strip, event log, status panels and tray icon. Table changes and viewport resizes go
 * through scheduleFit, which refits the columns and refreshes the summary together, once for a
 * burst of changes. The site's signals repaint the strip and switch the start and stop actions,
 * which themselves just emit the window's signals. Closing goes through closeEvent, which may ask
 * first and then emits fechando. bandeja_ stays null on a desktop without a tray, so the methods
 * that use it test it first.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/service_metrics.h"
#include "data/terminal_table.h"
#include "ui/grid_model.h"
#include "ui/log_view.h"
#include "ui/marks.h"
#include "ui/qt_translations.h"
#include "ui/terminal_details.h"

namespace zelvar {

namespace {

// The grid header's style sheet spells out the same colour as rgb(0,0,160); change both together.
const QColor kAzulEscuro(0, 0, 160);

// The share of the grid's width the last event keeps when the other columns would take it.
constexpr double kLastEventShare = 0.30;
// The floor, in pixels, for a column that gives way in fitColumns.
constexpr int kNarrowestColumn = 48;

}  // namespace

TfrmMainTop::TfrmMainTop(TerminalTable& terminais, EventLog& log, QWidget* parent)
    : TfrmMainTop(*new SiteModel(terminais, log), parent) {
    // The model created with new above now belongs to the window, and Qt deletes it as a child.
    // The other constructor takes no ownership of the model it is given.
    site_.setParent(this);
}

TfrmMainTop::TfrmMainTop(SiteModel& site, QWidget* parent)
    : QMainWindow(parent), site_(site), terminais_(site.terminals()), log_(site.log()) {
    // The boxes' buttons and the file dialog in the operator's language.
    installQtTranslations();

    // The tool bar: two flat buttons with their captions under the images.
    auto* barra = addToolBar(QStringLiteral("Comunicação"));
    barra->setMovable(false);
    barra->setIconSize(QSize(32, 32));
    barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    iniciar_ = barra->addAction(style()->standardIcon(QStyle::SP_MediaPlay),
                                QStringLiteral("Iniciar Comunicação"));
    barra->addSeparator();
    parar_ = barra->addAction(style()->standardIcon(QStyle::SP_MediaStop),
                              QStringLiteral("Parar Comunicação"));
    parar_->setEnabled(false);
    // Signal to signal: a click changes nothing here. The buttons switch when setComunicando
    // reports the new state.
    connect(iniciar_, &QAction::triggered, this, &TfrmMainTop::iniciarComunicacao);
    connect(parar_, &QAction::triggered, this, &TfrmMainTop::pararComunicacao);

    auto* centro = new QWidget(this);
    auto* layout = new QVBoxLayout(centro);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSummaryStrip(centro));

    // gridTer over cdsTerminais.
    modelo_ = new GridModel(this);
    modelo_->setSourceModel(&terminais_);
    modelo_->setCommunicating(site_.communicating());
    grade_ = new QTableView(centro);
    grade_->setModel(modelo_);
    grade_->verticalHeader()->hide();
    grade_->verticalHeader()->setDefaultSectionSize(18);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->setTextElideMode(Qt::ElideMiddle);
    grade_->setWordWrap(false);
    grade_->setIconSize(QSize(14, 14));
    grade_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(0,0,160); color: white; "
                       "padding-left: 2px; padding-right: 4px; border: 0px; "
                       "border-right: 1px solid gray; }"));
    grade_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
    // Only the operator's own sizing stops the fitting: the last column stretches by itself.
    connect(grade_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int coluna) {
        // Three tests tell the operator's drag from other resizes: fitColumns sets ajustando_
        // around its own, the last column stretches with the window, and a drag happens with the
        // mouse over the header. Once set, colunasDoOperador_ is not cleared again.
        if (!ajustando_ && coluna != TerminalTable::ColCount - 1 &&
            grade_->horizontalHeader()->underMouse())
            colunasDoOperador_ = true;
    });
    // A change in the grid's usable width arrives as a resize of its viewport, which eventFilter
    // turns into a new fit.
    grade_->viewport()->installEventFilter(this);
    connect(&terminais_, &QAbstractItemModel::modelReset, this, &TfrmMainTop::scheduleFit);
    connect(&terminais_, &QAbstractItemModel::dataChanged, this, &TfrmMainTop::scheduleFit);
    // The index belongs to GridModel, an identity proxy, so its row is also the row in terminais_
    // that openDetails expects.
    connect(grade_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { openDetails(i.row()); });
    layout->addWidget(grade_, 3);

    // The lower panel: "  Eventos do Sistema", MemoLog with its filter, and "Salvar".
    auto* titulo = new QLabel(QStringLiteral("  Eventos do Sistema"), centro);
    titulo->setAutoFillBackground(true);
    QPalette pal = titulo->palette();
    pal.setColor(QPalette::Window, kAzulEscuro);
    pal.setColor(QPalette::WindowText, Qt::white);
    titulo->setPalette(pal);
    layout->addWidget(titulo);
    logView_ = new LogView(log_.capacidade(), centro);
    // Lines already in the log are loaded first; the connection below then adds each new one as it
    // is written.
    logView_->setLines(log_.linhas());
    connect(&log_, &EventLog::linhaGravada, logView_, &LogView::appendLine);
    auto* rodape = new QHBoxLayout;
    rodape->setContentsMargins(0, 0, 0, 0);
    // Moves the filter box out of LogView's own layout to sit beside "Salvar"; LogView goes on
    // reading it through its pointer.
    rodape->addWidget(logView_->filterBox(), 1);
    auto* salvar = new QPushButton(QStringLiteral("Salvar"), centro);
    connect(salvar, &QPushButton::clicked, this, &TfrmMainTop::Salvar);
    rodape->addWidget(salvar);
    layout->addWidget(logView_, 2);
    layout->addLayout(rodape);
    setCentralWidget(centro);

    const int largurasPaineis[] = {250, 500, 150};
    for (int i = 0; i < 3; ++i) {
        paineis_[i] = new QLabel(this);
        paineis_[i]->setMinimumWidth(largurasPaineis[i]);
        // Only the middle panel has a stretch factor, so it takes the spare width while the outer
        // two stay near their minimum.
        statusBar()->addWidget(paineis_[i], i == 1 ? 1 : 0);
    }

    // The tray's menu is the window's own: its two actions are the tool bar's, enabled and
    // disabled with them.
    menuBandeja_ = new QMenu(this);
    menuBandeja_->addAction(QStringLiteral("Abrir"), this, &TfrmMainTop::restaurar);
    menuBandeja_->addSeparator();
    menuBandeja_->addAction(iniciar_);
    menuBandeja_->addAction(parar_);
    menuBandeja_->addSeparator();
    menuBandeja_->addAction(QStringLiteral("Sair"), this, [this] {
        // The question needs the window on screen.
        restaurar();
        // Goes through closeEvent, so leaving from the tray asks the same question as the window's
        // close button.
        close();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        bandeja_ = new QSystemTrayIcon(productIcon(), this);
        bandeja_->setContextMenu(menuBandeja_);
        connect(bandeja_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                        restaurar();
                });
        bandeja_->show();
    }
    setWindowIcon(productIcon());

    connect(&site_.summary(), &SiteSummary::changed, this, &TfrmMainTop::showSummary);
    connect(&site_, &SiteModel::communicatingChanged, this, &TfrmMainTop::setComunicando);
    refreshSummary();
    // Called directly so that the labels are filled in whether or not the refresh above emitted
    // changed.
    showSummary();
    fitColumns();

    // Client area 932 wide, as the site's operators know it; a little taller, for the
    // summary strip and the filter.
    resize(932, 520 + barra->sizeHint().height() + statusBar()->sizeHint().height());
}

TfrmMainTop::~TfrmMainTop() = default;

QWidget* TfrmMainTop::buildSummaryStrip(QWidget* parent) {
    auto* faixa = new QWidget(parent);
    faixa->setObjectName(QStringLiteral("resumo"));
    auto* linha = new QHBoxLayout(faixa);
    linha->setContentsMargins(6, 3, 6, 3);
    linha->setSpacing(18);
    for (QLabel*& l : resumo_) l = new QLabel(faixa);
    // The last error is a link to its line in the event log.
    resumo_[3]->setTextFormat(Qt::RichText);
    // QLabel does not open links by itself by default; it emits linkActivated, so the "log" target
    // is never looked up as an address.
    resumo_[3]->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    resumo_[3]->setMinimumWidth(120);
    // The Ignored policy keeps a long error from widening the window: the label takes the width
    // left over and showSummary shortens the text to it.
    resumo_[3]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(resumo_[3], &QLabel::linkActivated, this, [this] { showLastError(); });
    for (int i = 0; i < 3; ++i) linha->addWidget(resumo_[i]);
    linha->addWidget(resumo_[3], 1);
    return faixa;
}

void TfrmMainTop::refreshSummary() {
    site_.refresh();
}

void TfrmMainTop::showSummary() {
    const SiteSummary& summary = site_.summary();
    const SiteSummary::Counts& c = summary.counts();
    const bool todos = c.inOperation > 0 && c.online == c.inOperation;
    resumo_[0]->setText(summary.terminalsText());
    resumo_[0]->setStyleSheet(todos || !modelo_ || !modelo_->communicating()
                                  ? QString()
                                  : QStringLiteral("color: rgb(170,0,0); font-weight: bold;"));
    resumo_[1]->setText(summary.todayText());
    resumo_[2]->setText(summary.databaseText());
    const DatabaseStatus& banco = summary.database();
    resumo_[2]->setStyleSheet(banco.available && !banco.decisionsFailing
                                  ? QString()
                                  : QStringLiteral("color: rgb(170,0,0); font-weight: bold;"));
    const QString erro = summary.lastError();
    if (erro.isEmpty()) {
        resumo_[3]->setText(summary.lastErrorText());
        resumo_[3]->setToolTip(QString());
    } else {
        const int largura = qMax(120, resumo_[3]->width() - 8);
        // Shortened before escaping, so the cut cannot fall inside an entity such as &amp;amp; and
        // the width is measured on the text as seen. The tooltip keeps the whole error.
        const QString curto =
            resumo_[3]->fontMetrics().elidedText(summary.lastErrorText(), Qt::ElideRight, largura);
        resumo_[3]->setText(QStringLiteral("<a href=\"log\" style=\"color: rgb(170,0,0);\">%1</a>")
                                .arg(curto.toHtmlEscaped()));
        resumo_[3]->setToolTip(erro + QStringLiteral("\n(clique para ver no log)"));
    }
    // The tray's tooltip starts with the window title, which is why setTitulo calls this method
    // too.
    if (bandeja_) bandeja_->setToolTip(windowTitle() + u'\n' + summary.tooltip());
}

bool TfrmMainTop::showLastError() {
    const QString& erro = site_.summary().lastError();
    return !erro.isEmpty() && logView_->showLine(erro);
}

TerminalDetails* TfrmMainTop::openDetails(int row) {
    // Rows are checked against the source table, so a row that has gone since the click yields
    // null instead of an access out of range.
    if (row < 0 || row >= terminais_.rows().size()) return nullptr;
    auto* detalhes =
        new TerminalDetails(terminais_.rows()[row], site_.communicating(), log_.linhas(), this);
    detalhes->show();
    return detalhes;
}

QPlainTextEdit* TfrmMainTop::memo() const {
    return logView_->text();
}

bool TfrmMainTop::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: passing it on to the base lets the grid handle its own resize.
    if (watched == grade_->viewport() && event->type() == QEvent::Resize) scheduleFit();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMainTop::scheduleFit() {
    // Rows change many at a time (every state, twice a second): once for all of them.
    if (ajustePendente_) return;
    // Set until the queued call runs, so a burst of changes costs one fit. The call clears it
    // before fitting, so a change made during the fit can queue another. The window is the timer's
    // context, so nothing runs after it is destroyed.
    ajustePendente_ = true;
    QTimer::singleShot(0, this, [this] {
        ajustePendente_ = false;
        fitColumns();
        // Runs even when fitColumns returns early because the operator has sized a column.
        refreshSummary();
    });
}

// Gives each column the width of its widest cell or header plus 6 pixels, and if that does not fit
// beside the last event, shrinks the columns in cedem in proportion. The last column is only
// reckoned with, not resized, because it stretches. Every cell is measured, so the cost grows with
// the rows.
void TfrmMainTop::fitColumns() {
    if (colunasDoOperador_) return;
    QHeaderView* h = grade_->horizontalHeader();
    const int n = TerminalTable::ColCount;
    std::array<int, TerminalTable::ColCount> quer{};
    for (int c = 0; c < n; ++c) {
        quer[c] = h->sectionSizeHint(c);
        for (int r = 0; r < modelo_->rowCount(); ++r)
            quer[c] = qMax(quer[c], grade_->sizeHintForIndex(modelo_->index(r, c)).width());
        quer[c] += 6;
    }
    // What may give way when the grid is narrow: the long texts, not the number, the
    // online mark or the last event.
    const int cedem[] = {TerminalTable::ColModelo, TerminalTable::ColDescricao,
                         TerminalTable::ColLocalizacao, TerminalTable::ColVersao,
                         TerminalTable::ColEstado};
    const int disponivel = grade_->viewport()->width();
    int total = 0;
    for (int c = 0; c < n - 1; ++c) total += quer[c];
    // In a viewport 1000 wide, a last event that wants 500 is reckoned at 300, and one that wants
    // 200 at 200.
    const int ultimo = qMin(quer[n - 1], int(disponivel * kLastEventShare));
    if (total + ultimo > disponivel) {
        int fixo = 0;
        int flexivel = 0;
        for (int c = 0; c < n - 1; ++c) {
            if (std::find(std::begin(cedem), std::end(cedem), c) != std::end(cedem))
                flexivel += quer[c];
            else
                fixo += quer[c];
        }
        // Continuing with 1000 and 300: if the fixed columns need 200 and the flexible ones 800,
        // sobra is 500. A flexible column that wants 320 gets 320 * 500 / 800 = 200; one that
        // wants 60 would get 37 and is held at 48. The product is taken in 64 bits so it cannot
        // overflow an int.
        const int sobra = qMax(0, disponivel - ultimo - fixo);
        if (flexivel > 0)
            for (int c : cedem)
                quer[c] = qMax(kNarrowestColumn, int(qint64(quer[c]) * sobra / flexivel));
    }
    // Masks the sectionResized handler, so that these widths are not taken for the operator's own.
    ajustando_ = true;
    for (int c = 0; c < n - 1; ++c) h->resizeSection(c, quer[c]);
    ajustando_ = false;
}

void TfrmMainTop::caixa(int icone, const QString& titulo, const QString& texto) {
    // Opened, not executed: the event loop goes on serving the terminals meanwhile.
    auto* box = new QMessageBox(QMessageBox::Icon(icone), titulo.isEmpty() ? windowTitle() : titulo,
                                texto, QMessageBox::Ok, this);
    // Nothing keeps a pointer to the box, so it has to free itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void TfrmMainTop::Informa(const QString& texto, const QString& titulo) {
    caixa(QMessageBox::Information, titulo, texto);
}

void TfrmMainTop::Aviso(const QString& texto, const QString& titulo) {
    caixa(QMessageBox::Warning, titulo, texto);
}

void TfrmMainTop::informaErro(const QString& texto) {
    caixa(QMessageBox::Critical, QStringLiteral("Erro"), texto);
}

// Unlike the other boxes this one holds its caller until answered, because a result is needed;
// exec runs an event loop of its own meanwhile. Any outcome other than Yes counts as no.
bool TfrmMainTop::Pergunta(const QString& texto, bool padrao) {
    if (responder_) return responder_(texto, padrao);
    QMessageBox box(QMessageBox::Question, windowTitle(), texto, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(padrao ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TfrmMainTop::setStatusPanel(int panel, const QString& texto) {
    if (panel >= 0 && panel < 3) paineis_[panel]->setText(texto);
}

QString TfrmMainTop::statusPanel(int panel) const {
    return panel >= 0 && panel < 3 ? paineis_[panel]->text() : QString();
}

// Also the slot of SiteModel::communicatingChanged, so a change made through the site reaches the
// same buttons and grid. It calls back into the site, so that signal must not fire for an
// unchanged value, or the two would call each other without end.
void TfrmMainTop::setComunicando(bool comunicando) {
    site_.setCommunicating(comunicando);
    iniciar_->setEnabled(!comunicando);
    parar_->setEnabled(comunicando);
    modelo_->setCommunicating(comunicando);
    showSummary();
}

void TfrmMainTop::setTitulo(const QString& titulo) {
    setWindowTitle(titulo);
    showSummary();
}

void TfrmMainTop::Salvar() {
    const QString arquivo =
        escolherArquivo_
            ? escolherArquivo_()
            : QFileDialog::getSaveFileName(this, QStringLiteral("Salvar Log"), QDir::homePath(),
                                           QStringLiteral("Arquivos texto (*.txt)"));
    if (arquivo.isEmpty()) return;  // the operator cancelled
    QString destino = arquivo;
    // "eventos" becomes "eventos.txt", while "eventos.log" keeps its own suffix.
    if (QFileInfo(destino).suffix().isEmpty()) destino += QStringLiteral(".txt");
    QString erro;
    // salvar is called first whatever handler is set; a failure is then reported only if
    // relatarFalha_ holds one.
    if (!log_.salvar(destino, &erro) && relatarFalha_)
        relatarFalha_(QStringLiteral("Falha ao salvar o log em %1: %2").arg(destino, erro));
}

void TfrmMainTop::MinimizeApp() {
    // To the tray when there is one; a plain minimise otherwise, so the window can always
    // be found again.
    if (bandeja_)
        hide();
    else
        showMinimized();
}

void TfrmMainTop::restaurar() {
    // A window hidden in the tray or minimised is first shown at normal size, then raised above
    // the others and given the focus.
    showNormal();
    raise();
    activateWindow();
}

void TfrmMainTop::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Restoring also sends WindowStateChange, hence the isMinimized test. The hiding is queued so
    // that it happens after the current state change has been handled.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && bandeja_)
        QMetaObject::invokeMethod(this, &TfrmMainTop::MinimizeApp, Qt::QueuedConnection);
}

void TfrmMainTop::closeEvent(QCloseEvent* event) {
    // A close that was already accepted passes without a second question or a second fechando.
    if (fechado_) {
        event->accept();
        return;
    }
    if (confirmClose_ && !Pergunta(QStringLiteral("Deseja realmente sair do Servidor?"), false)) {
        event->ignore();
        return;
    }
    // Set before the signal, so a slot of fechando that closes the window again takes the short
    // path above.
    fechado_ = true;
    event->accept();
    emit fechando();
}

}  // namespace zelvar
