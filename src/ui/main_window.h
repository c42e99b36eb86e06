#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

#include "ui/site_model.h"
#include "ui/user_interface.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTableView;

namespace zelvar {

class EventLog;
class GridModel;
class LogView;
class TerminalDetails;
class TerminalTable;

// frmMainTop: the operator's window. A tool bar with "Iniciar Comunicação" and "Parar
// Comunicação", a strip saying how the site is doing, the terminal grid over cdsTerminais
// (in the operator's words, its rows marked when offline, refused or busy with
// fingerprints), the event log with its filter and "Salvar", three status panels and a
// tray icon with its menu; minimising hides it to the tray. It is the same UserInterface
// the headless form implements: no step knows which one runs.
//
// Boxes raised while the server works (Informa, Aviso, informaErro) open without waiting,
// so the event loop, and with it every terminal, goes on while a box is on screen.
class TfrmMainTop final : public QMainWindow, public UserInterface {
    Q_OBJECT
  public:
    // The window over the site's one model, which other views (the web console) read too.
    explicit TfrmMainTop(SiteModel& site, QWidget* parent = nullptr);
    // The window with a model of its own.
    TfrmMainTop(TerminalTable& terminais, EventLog& log, QWidget* parent = nullptr);
    ~TfrmMainTop() override;

    void Informa(const QString& texto, const QString& titulo = {}) override;
    void Aviso(const QString& texto, const QString& titulo = {}) override;
    void informaErro(const QString& texto) override;
    bool Pergunta(const QString& texto, bool padrao) override;
    void setStatusPanel(int panel, const QString& texto) override;
    void setComunicando(bool comunicando) override;
    void setTitulo(const QString& titulo) override;

    // ConfirmClose: ask "Deseja realmente sair do Servidor?" before closing.
    void setConfirmClose(bool v) { confirmClose_ = v; }
    // Answers Pergunta instead of a box (tests); empty shows the box.
    void setResponder(std::function<bool(const QString&, bool)> r) { responder_ = std::move(r); }
    // Chooses the file "Salvar" writes to instead of the dialog (tests); empty opens it.
    void setEscolherArquivo(std::function<QString()> e) { escolherArquivo_ = std::move(e); }
    // Where a failed save is reported (the exception report).
    void setRelatarFalha(std::function<void(const QString&)> r) { relatarFalha_ = std::move(r); }
    // Where the summary reads the database's state; without one it shows it attached (the
    // window opens only once the database is).
    void setDatabaseSource(std::function<DatabaseStatus()> s) {
        site_.setDatabaseSource(std::move(s));
    }

    // BitBtn1Click: saves the event log to a file the operator chooses.
    void Salvar();
    // MinimizeApp / RxTrayIconDblClick.
    void MinimizeApp();
    void restaurar();
    // Reads the counters and the database's state into the summary now (a timer does it
    // every second).
    void refreshSummary();
    // The last error's line, shown in the event log; false when the log no longer has it.
    bool showLastError();
    // The details of the terminal at `row` of the grid; null for a row that is not there.
    TerminalDetails* openDetails(int row);

    QAction* acaoIniciar() const { return iniciar_; }
    QAction* acaoParar() const { return parar_; }
    QTableView* grade() const { return grade_; }
    QPlainTextEdit* memo() const;
    LogView* logView() const { return logView_; }
    const SiteSummary& summary() const { return site_.summary(); }
    SiteModel& site() const { return site_; }
    // The tray's menu; it exists whether or not the desktop has a tray to show it in.
    QMenu* trayMenu() const { return menuBandeja_; }
    QString statusPanel(int panel) const;

  signals:
    // The operator asked to start or stop communication.
    void iniciarComunicacao();
    void pararComunicacao();
    // The window closes (the question answered yes): the server stops.
    void fechando();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void caixa(int icone, const QString& titulo, const QString& texto);
    QWidget* buildSummaryStrip(QWidget* parent);
    void showSummary();
    // Columns as wide as their contents, the last event keeping a readable share of the
    // width; once the operator sizes a column, the columns are left as they are.
    void fitColumns();
    void scheduleFit();

    SiteModel& site_;
    TerminalTable& terminais_;
    EventLog& log_;
    QAction* iniciar_ = nullptr;
    QAction* parar_ = nullptr;
    GridModel* modelo_ = nullptr;
    QTableView* grade_ = nullptr;
    LogView* logView_ = nullptr;
    std::array<QLabel*, 3> paineis_{};
    std::array<QLabel*, 4> resumo_{};  // terminals, today, database, last error
    QSystemTrayIcon* bandeja_ = nullptr;
    QMenu* menuBandeja_ = nullptr;
    bool confirmClose_ = true;
    bool fechado_ = false;
    bool colunasDoOperador_ = false;
    bool ajustando_ = false;
    bool ajustePendente_ = false;
    std::function<bool(const QString&, bool)> responder_;
    std::function<QString()> escolherArquivo_;
    std::function<void(const QString&)> relatarFalha_;
};

}  // namespace zelvar
