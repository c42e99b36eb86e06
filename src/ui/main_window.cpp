/*
 * Builds the operator's main window and connects it to the terminal table and the event log. Table
 * data reaches the grid through a proxy that turns the online column into icons, while log lines
 * are appended to a read-only memo. The start and stop buttons only emit signals; their enabled
 * state changes when setComunicando is called. Information, warning and error boxes open without
 * blocking, whereas Pergunta waits for its answer. Where a system tray exists, minimising ends in
 * hiding the window and a click on the tray icon restores it.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/event_log.h"
#include "data/terminal_table.h"

namespace zelvar {

namespace {

const QColor kAzulEscuro(0, 0, 160);

// A round mark: the online column and the tray.
QIcon marca(const QColor& cor) {
    // The disc is 12 pixels wide with a 2 pixel margin, and the transparent fill keeps the corners
    // clear on any background.
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(cor.darker(150));
    pintor.setBrush(cor);
    pintor.drawEllipse(2, 2, 12, 12);
    return QIcon(p);
}

// The online column as an icon: online only for "S", anything else (never set, "N") the
// offline icon.
class GridModel final : public QIdentityProxyModel {
  public:
    // The two icons are drawn once here and reused, since views call data() very often.
    explicit GridModel(QObject* parent)
        : QIdentityProxyModel(parent),
          online_(marca(QColor(0, 170, 0))),
          offline_(marca(QColor(200, 0, 0))) {}

    // The state is read from the source's display text, but the display role itself returns an
    // empty text so that no "S" or "N" appears beside the icon. Other roles and columns pass
    // through unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == TerminalTable::ColOnline) {
            const bool on =
                QIdentityProxyModel::data(index, Qt::DisplayRole).toString() == QLatin1String("S");
            if (role == Qt::DecorationRole) return on ? online_ : offline_;
            if (role == Qt::DisplayRole) return QString();
            if (role == Qt::ToolTipRole)
                return on ? QStringLiteral("On-line") : QStringLiteral("Off-line");
        }
        return QIdentityProxyModel::data(index, role);
    }

  private:
    QIcon online_;
    QIcon offline_;
};

}  // namespace

// `log` is kept by reference and read again by Salvar, so it must outlive the use of this window.
TfrmMainTop::TfrmMainTop(TerminalTable& terminais, EventLog& log, QWidget* parent)
    : QMainWindow(parent), log_(log) {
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
    // The window starts in the stopped state; setComunicando later switches both buttons together.
    parar_->setEnabled(false);
    // Signal to signal: a click is only forwarded, and whoever listens decides whether
    // communication really starts or stops.
    connect(iniciar_, &QAction::triggered, this, &TfrmMainTop::iniciarComunicacao);
    connect(parar_, &QAction::triggered, this, &TfrmMainTop::pararComunicacao);

    auto* centro = new QWidget(this);
    auto* layout = new QVBoxLayout(centro);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // gridTer over cdsTerminais.
    auto* modelo = new GridModel(this);
    modelo->setSourceModel(&terminais);
    grade_ = new QTableView(centro);
    grade_->setModel(modelo);
    grade_->verticalHeader()->hide();
    grade_->verticalHeader()->setDefaultSectionSize(18);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(0,0,160); color: white; "
                       "padding-left: 2px; border: 0px; border-right: 1px solid gray; }"));
    grade_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The six columns of record keep their places; narrower, so the state fits beside them.
    const int larguras[] = {50, 50, 90, 170, 140, 230, 190, 320};
    // `larguras` has eight entries, so ColCount must not exceed eight; a new column needs a width
    // here or the loop reads past the array.
    for (int c = 0; c < TerminalTable::ColCount; ++c) grade_->setColumnWidth(c, larguras[c]);
    layout->addWidget(grade_, 3);

    // The lower panel: "  Eventos do Sistema", MemoLog and "Salvar".
    auto* titulo = new QLabel(QStringLiteral("  Eventos do Sistema"), centro);
    // A label does not paint its own background by default, so without this the dark blue of the
    // palette would not show.
    titulo->setAutoFillBackground(true);
    QPalette pal = titulo->palette();
    pal.setColor(QPalette::Window, kAzulEscuro);
    pal.setColor(QPalette::WindowText, Qt::white);
    titulo->setPalette(pal);
    layout->addWidget(titulo);
    memo_ = new QPlainTextEdit(centro);
    memo_->setReadOnly(true);
    // The memo holds as many lines as the log's capacity and drops the oldest beyond that.
    memo_->setMaximumBlockCount(log_.capacidade());
    // Lines logged before the window existed are copied first; later ones arrive through the
    // signal connected next.
    for (const QString& linha : log_.linhas()) memo_->appendPlainText(linha);
    connect(&log_, &EventLog::linhaGravada, memo_, &QPlainTextEdit::appendPlainText);
    layout->addWidget(memo_, 2);
    auto* salvar = new QPushButton(QStringLiteral("Salvar"), centro);
    connect(salvar, &QPushButton::clicked, this, &TfrmMainTop::Salvar);
    auto* rodape = new QHBoxLayout;
    rodape->addStretch();
    rodape->addWidget(salvar);
    layout->addLayout(rodape);
    setCentralWidget(centro);

    const int largurasPaineis[] = {250, 500, 150};
    for (int i = 0; i < 3; ++i) {
        paineis_[i] = new QLabel(this);
        paineis_[i]->setMinimumWidth(largurasPaineis[i]);
        // Only the middle panel stretches, taking the width the other two leave.
        statusBar()->addWidget(paineis_[i], i == 1 ? 1 : 0);
    }

    // Without a tray bandeja_ stays null, and the methods that use it test for that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        bandeja_ = new QSystemTrayIcon(marca(kAzulEscuro), this);
        connect(bandeja_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    // Trigger is a single click, so either kind of click brings the window back.
                    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                        restaurar();
                });
        bandeja_->show();
    }
    setWindowIcon(marca(kAzulEscuro));
    // Client area 932 by 469, as the site's operators know it.
    resize(932, 469 + barra->sizeHint().height() + statusBar()->sizeHint().height());
}

TfrmMainTop::~TfrmMainTop() = default;

// `icone` is a QMessageBox::Icon passed as int, which spares the header that include. An empty
// title falls back to the window's caption.
void TfrmMainTop::caixa(int icone, const QString& titulo, const QString& texto) {
    // Opened, not executed: the event loop goes on serving the terminals meanwhile.
    auto* box = new QMessageBox(QMessageBox::Icon(icone), titulo.isEmpty() ? windowTitle() : titulo,
                                texto, QMessageBox::Ok, this);
    // No one keeps a pointer to the box, so it must delete itself when closed.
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

bool TfrmMainTop::Pergunta(const QString& texto, bool padrao) {
    // A responder replaces the box completely, so nothing is shown and nothing waits.
    if (responder_) return responder_(texto, padrao);
    QMessageBox box(QMessageBox::Question, windowTitle(), texto, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(padrao ? QMessageBox::Yes : QMessageBox::No);
    // exec() holds this caller until the operator answers, though its nested event loop still
    // delivers events. Anything other than Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

void TfrmMainTop::setStatusPanel(int panel, const QString& texto) {
    // The bound matches the size of paineis_; other indexes are ignored.
    if (panel >= 0 && panel < 3) paineis_[panel]->setText(texto);
}

QString TfrmMainTop::statusPanel(int panel) const {
    return panel >= 0 && panel < 3 ? paineis_[panel]->text() : QString();
}

void TfrmMainTop::setComunicando(bool comunicando) {
    iniciar_->setEnabled(!comunicando);
    parar_->setEnabled(comunicando);
}

void TfrmMainTop::setTitulo(const QString& titulo) {
    setWindowTitle(titulo);
    if (bandeja_) bandeja_->setToolTip(titulo);
}

void TfrmMainTop::Salvar() {
    // A chooser that returns an empty text counts as a cancel, just as the dialog does.
    const QString arquivo = escolherArquivo_ ? escolherArquivo_()
                                             : QFileDialog::getSaveFileName(
                                                   this, QStringLiteral("Salvar Log"), QString(),
                                                   QStringLiteral("Arquivos texto (*.txt)"));
    if (arquivo.isEmpty()) return;  // the operator cancelled
    QString destino = arquivo;
    // "log" becomes "log.txt", while "log.csv" keeps its suffix.
    if (QFileInfo(destino).suffix().isEmpty()) destino += QStringLiteral(".txt");
    QString erro;
    // The handler runs only when saving fails and one has been set; `erro` carries the reason into
    // its text.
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

// showNormal brings the window back whether it was hidden to the tray or minimised; the other two
// calls put it in front and give it the focus.
void TfrmMainTop::restaurar() {
    showNormal();
    raise();
    activateWindow();
}

void TfrmMainTop::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Queued, so the window is hidden after this state change has been fully handled, not in the
    // middle of it. Without a tray the window is already minimised and nothing more is needed.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && bandeja_)
        QMetaObject::invokeMethod(this, &TfrmMainTop::MinimizeApp, Qt::QueuedConnection);
}

void TfrmMainTop::closeEvent(QCloseEvent* event) {
    // Already confirmed once: a further close is accepted without asking again or emitting
    // fechando twice.
    if (fechado_) {
        event->accept();
        return;
    }
    // The default answer is no, so pressing Enter by accident leaves the server running.
    if (confirmClose_ && !Pergunta(QStringLiteral("Deseja realmente sair do Servidor?"), false)) {
        event->ignore();
        return;
    }
    // Set before the signal, so that a slot of fechando that closes the window again takes the
    // early return above.
    fechado_ = true;
    event->accept();
    emit fechando();
}

}  // namespace zelvar
