#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>

#include "ui/user_interface.h"

class QAction;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTableView;

namespace zelvar {

class EventLog;
class TerminalTable;

// frmMainTop: the operator's window. A tool bar with "Iniciar Comunicação" and "Parar
// Comunicação", the terminal grid over cdsTerminais, the event log with "Salvar", three
// status panels and a tray icon; minimising hides it to the tray. It is the same
// UserInterface the headless form implements: no step knows which one runs.
//
// Boxes raised while the server works (Informa, Aviso, informaErro) open without waiting,
// so the event loop, and with it every terminal, goes on while a box is on screen.
class TfrmMainTop final : public QMainWindow, public UserInterface {
    Q_OBJECT
  public:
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

    // BitBtn1Click: saves the event log to a file the operator chooses.
    void Salvar();
    // MinimizeApp / RxTrayIconDblClick.
    void MinimizeApp();
    void restaurar();

    QAction* acaoIniciar() const { return iniciar_; }
    QAction* acaoParar() const { return parar_; }
    QTableView* grade() const { return grade_; }
    QPlainTextEdit* memo() const { return memo_; }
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

  private:
    void caixa(int icone, const QString& titulo, const QString& texto);

    EventLog& log_;
    QAction* iniciar_ = nullptr;
    QAction* parar_ = nullptr;
    QTableView* grade_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    std::array<QLabel*, 3> paineis_{};
    QSystemTrayIcon* bandeja_ = nullptr;
    bool confirmClose_ = true;
    bool fechado_ = false;
    std::function<bool(const QString&, bool)> responder_;
    std::function<QString()> escolherArquivo_;
    std::function<void(const QString&)> relatarFalha_;
};

}  // namespace zelvar
