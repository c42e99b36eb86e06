#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "machine/event_intake.h"
#include "machine/step_table.h"
#include "machine/terminal_source.h"
#include "model/lista_de_vexas.h"

namespace zelvar {

class TVexaInterface;
class AccessDatabase;
class UserInterface;
class EventLog;
class FingerprintLayer;

// What starting and stopping communication does beside the roster, supplied by whoever
// owns the data module and the command port. Every member may be left empty.
struct DriverHooks {
    // MontaStringGrid: reload the terminal table shown to the operator.
    std::function<void()> recarregarTerminais;
    // The refusal lines for an unwelcome person.
    std::function<void(const QString&, const QString&)> setMsgNaoGrata;
    // "ValidarRepetidosColeta" into the data module.
    std::function<void()> carregarBloquearRepetidos;
    // BASE_ACESSO: the database is the access-control one (else the membership one).
    std::function<bool()> baseAcesso;
    // SendStatus of the command port.
    std::function<void(const QString&)> sendStatus;
    // The daily exception report (the loop could not start).
    std::function<void(const QString&)> relatarExcecao;
};

// The state-machine driver: builds the roster when communication starts and visits the
// terminals in roster order, one step each, from the Qt event loop, so that terminal
// events, the command port and the operator run between two visits. Nothing blocks.
class MachineDriver : public QObject {
    Q_OBJECT
  public:
    // `autoRun` false: MaquinaEstado prepares the loop but never starts its timer, so a
    // test drives it with runOnePass()/runOneVisit().
    MachineDriver(TVexaInterface& comunicacao, AccessDatabase& dm, TerminalSource& fonte,
                  UserInterface& ui, EventLog& log, DriverHooks hooks = {},
                  StepTable passos = defaultStepTable(), bool autoRun = true,
                  QObject* parent = nullptr);
    ~MachineDriver() override;

    void setDebug(bool debug);
    bool debug() const { return debug_; }
    void setLeitorPc(FingerprintLayer* leitor) { leitorPc_ = leitor; }
    void setCadastrandoDigitalSoftware(bool v) { cadastrando_ = v; }

    // "Iniciar Comunicação" / command 0: rebuilds the roster and starts the loop (through
    // a queued call, so it never runs inside the handler that asked). Does nothing while
    // communicating.
    void IniciaComunicacao();
    // "Parar Comunicação" / command 1: stops the loop, closes the link and marks every
    // terminal offline. Does nothing while stopped.
    void PararPooling(int AvisaPortix = 0);
    // Stops the loop and closes the link (closing the server).
    void PararComunicacao(bool PararLocal);
    // Whether a command may run on terminal `IdVexa` now; otherwise one status text says
    // why. `vexa` receives the terminal when it is in the roster.
    bool PodeComunicar(int IdVexa, TVexa*& vexa);

    // One visit of the terminal at the loop's current position; false when the loop is
    // not running (stopped, or nothing to visit).
    bool runOneVisit();
    // One whole pass over the roster; returns the number of visits made.
    int runOnePass();

    bool comunicando() const { return comunicando_; }
    bool loopAtivo() const { return loopAtivo_; }
    bool parar() const { return parar_; }
    TListaDeVexas& roster() { return roster_; }
    EventIntake& intake() { return intake_; }
    const GeneralSettings& configs() const { return configs_; }
    const QString& msgInadimplencia() const { return msgInadimplencia_; }
    // The port opened for the terminals at the last start.
    int portaTerminais() const { return porta_; }

    static constexpr int kPortaPadrao = 3570;
    static constexpr int kVisitasPorPausa = 16;
    static constexpr double kIntervaloLimpezaDias = 10.0 / 1440.0;

  signals:
    // The loop has started or ended (for the operator interface and tests).
    void loopIniciado();
    void loopTerminado();

  private:
    void IniciaPooling();
    void MaquinaEstado();
    bool IniciarComunicacao();
    void encerrarLoop();
    void aoTimer();
    void visitar(TVexa& v);

    TVexaInterface& comunicacao_;
    AccessDatabase& dm_;
    TerminalSource& fonte_;
    UserInterface& ui_;
    EventLog& log_;
    DriverHooks hooks_;
    StepTable passos_;
    bool autoRun_;
    bool debug_ = false;
    FingerprintLayer* leitorPc_ = nullptr;
    bool cadastrando_ = false;

    TListaDeVexas roster_;
    EventIntake intake_;
    GeneralSettings configs_;
    QString msgInadimplencia_;
    QHash<int, QString> enderecos_;  // ENDERECOIP of each terminal
    int porta_ = 0;

    bool comunicando_ = false;  // "Iniciar Comunicação" disabled
    bool parar_ = true;         // Parar
    bool loopAtivo_ = false;
    int posicao_ = 0;
    int contagemPasse_ = 0;
    int contadorPassos_ = 0;
    TDateTime ultimaLimpeza_ = 0;
    QTimer timer_;
};

}  // namespace zelvar
