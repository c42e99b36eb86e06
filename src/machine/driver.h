#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "control/command_target.h"
#include "machine/access_environment.h"
#include "machine/event_intake.h"
#include "machine/step_table.h"
#include "machine/terminal_source.h"
#include "machine/timed_interface.h"
#include "machine/visit_latency.h"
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
    // BASE_MENSALIDADES: the database is the membership one.
    std::function<bool()> baseMensalidades;
    // SendStatus of the command port.
    std::function<void(const QString&)> sendStatus;
    // The daily exception report: the loop could not start, or a failure escaped a step or
    // an event handler (contained there: that terminal reconnects, the rest goes on).
    std::function<void(const QString&)> relatarExcecao;
};

// The state-machine driver: builds the roster when communication starts and runs one
// step of a terminal per visit, from the Qt event loop, so that terminal events, the
// command port and the operator run between two visits. Nothing blocks.
//
// A terminal is visited only when something concerns it: a state change or an event of
// its own (through the state door), a deadline its state waits for (nextVisitTick), or a
// request made of it (requestVisit). Terminals due at once are visited in the order they
// became due, a few at a time; with nothing due the process sleeps in the event loop.
class MachineDriver : public QObject, public VisitScheduler, public CommandTarget {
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
    // Commands 14 and 15: the PC reader is not polled, and pauses, while the main
    // application enrols a finger on it.
    void setCadastrandoDigitalSoftware(bool v) override;
    bool cadastrandoDigitalSoftware() const { return cadastrando_; }
    // The checks the access decision adds on top of the database and the early report to
    // the main application; members left null keep their defaults.
    void setAccessServices(const AccessServices& services) { acesso_.services = services; }
    // What the access decision sees: the services and the values taken at the last start.
    const AccessEnvironment& accessEnvironment() const { return acesso_; }

    // "Iniciar Comunicação" / command 0: rebuilds the roster and starts the loop (through
    // a queued call, so it never runs inside the handler that asked). Does nothing while
    // communicating.
    void IniciaComunicacao() override;
    // "Parar Comunicação" / command 1: stops the loop, closes the link and marks every
    // terminal offline. Does nothing while stopped.
    void PararPooling(int AvisaPortix = 0) override;
    // Stops the loop and closes the link (closing the server). First the link delivers
    // what the terminals have already sent, and the passages queued on the terminals
    // (gravarPassagensRecebidas) are recorded.
    void PararComunicacao(bool PararLocal);
    // Every rotation, urn card or gate passage already queued on a terminal whose watch
    // waits for it is recorded as the watch would record it, sending nothing. Returns how
    // many were.
    int gravarPassagensRecebidas();
    // Whether a command may run on terminal `IdVexa` now; otherwise one status text says
    // why. `vexa` receives the terminal when it is in the roster.
    bool PodeComunicar(int IdVexa, TVexa*& vexa);
    // A template order of terminal `IdVexa` waits for its list from the database (the job
    // is posted to the terminal once the list is in).
    bool listaDeTemplatesPendente(int IdVexa) const { return listasDeTemplates_.count(IdVexa) > 0; }

    // Command 7: a software release, queued on the terminal as a read of reader 1 that
    // its polling step takes and the access decision validates (the flags tell it came
    // from the main application). Dropped, with a log line, when the terminal is not in
    // the roster or a read already waits on it.
    bool LiberaTerminal(int CodTerminal, const QString& Cracha, const QString& Sentido,
                        int Refeicao, bool LiberaSemCritica, const QString& SentidoF9F10) override;
    // Command 28: the terminal's configuration starts again from the offline
    // configuration, which sends its offline list, read afresh from the database.
    EnvioDeLista EnviarLista(int IdVexa) override;
    void pedirEnvioDeLista(int IdVexa, std::function<void(const EnvioDeLista&)> resposta) override;
    QList<int> numerosTerminais() const override;

    // Fingerprint-template jobs (template_jobs.cpp): each asks PodeComunicar, prepares the
    // terminal's job and lets its steps run it; status texts say what happened.
    QList<int> terminaisBiometricos(int somente) override;
    // The biometric terminals read off the loop where the data module can.
    void porTerminaisBiometricos(int somente, std::function<void(int)> acao) override;
    // EnviarDigitais: the changed templates the terminal must hold (MontaListaTemplates).
    bool EnviarDigitais(int IdVexa) override;
    // ExcluirUmaDigital: the badge's templates, badge "0"-filled to 16 characters.
    bool ExcluirUmaDigital(const QString& Cracha, int IdVexa) override;
    // ExcluirDigitalInativos: the templates of every inactive person with a badge.
    bool ExcluirDigitalInativos(int IdVexa) override;
    // ReceberDigitais: the terminal's user list, then each user's templates, into DIGITAIS.
    bool ReceberDigitais(int IdVexa) override;

    // Tests step the machine by hand: one visit of the terminal at the loop's current
    // position in roster order (false when the loop is not running), or one whole pass
    // over the roster (returns the number of visits made). Both ignore the schedule.
    bool runOneVisit();
    int runOnePass();

    // The terminal needs a visit soon (its state moved, a ticket came, a command or a job
    // asks for it). Called by the state door; safe to call at any time.
    void requestVisit(TVexa& vexa) override;
    // Looks again at every terminal's deadline against the clock (after the clock was
    // moved by hand, or the wall clock jumped).
    void reschedule();

    // Time from an event that asked for a visit to the start of that visit.
    const VisitLatency& latenciaVisita() const { return latencia_; }
    // The earliest deadline of any terminal not already due, in tick seconds (kNeverVisit
    // when only an event can wake the loop).
    double proximoPrazo() const;
    // Logs the visits made and the event-to-visit latency since the last report (or the
    // start); `zerar` starts the next period afresh.
    void relatarDesempenho(bool zerar);
    // Visits made by the scheduled loop since communication started.
    quint64 visitasAgendadas() const { return visitasAgendadas_; }

    bool comunicando() const override { return comunicando_; }
    bool loopAtivo() const { return loopAtivo_; }
    bool parar() const { return parar_; }
    // The terminals: the machine's own to write; readers outside it take the const roster.
    TListaDeVexas& roster() { return roster_; }
    const TListaDeVexas& roster() const { return roster_; }
    EventIntake& intake() { return intake_; }
    const GeneralSettings& configs() const { return configs_; }
    const QString& msgInadimplencia() const { return msgInadimplencia_; }
    // The port opened for the terminals at the last start.
    int portaTerminais() const { return porta_; }

    // Visits started by events, and visits for deadlines, in one round before the loop
    // lets pending events run.
    static constexpr int kVisitasPorRodada = 64;
    static constexpr int kVisitasDePrazoPorRodada = 4;
    static constexpr int kIntervaloLimpezaMs = 10 * 60 * 1000;
    // The longest the loop sleeps without looking at the clock again.
    static constexpr int kSonoMaximoMs = 60 * 1000;
    // After a failure outside any visit, the loop looks at its queues again this much later.
    static constexpr int kRevisitaAposFalhaMs = 500;

  signals:
    // The loop has started or ended (for the operator interface and tests).
    void loopIniciado();
    void loopTerminado();
    // After a start of communication: the terminal port is open and the loop runs (when
    // there are terminals), or it could not be opened (`texto` says which port and why)
    // and communication stands stopped again, so the operator or command 0 may retry.
    void comunicacaoAberta();
    void comunicacaoRecusada(const QString& texto);

  private:
    // A template job whose list is read off the loop; it starts when the list comes.
    struct ListaDeTemplatesPedida {
        const TVexa* vexa = nullptr;
        TemplateListKind tipo = TemplateListKind::ToSend;
        std::unique_ptr<PendingTemplateList> pedido;
    };
    // Asks the list of the job off the loop; false when the data module reads it on this
    // thread (the caller then reads it itself).
    bool pedirListaDeTemplates(TVexa& v, TemplateListKind tipo);
    void listaDeTemplatesChegou(int numero);
    // An order for the biometric terminals whose list is being read off the loop.
    struct OrdemBiometrica {
        quint64 id = 0;
        int somente = 0;
        std::function<void(int)> acao;
        std::unique_ptr<PendingBiometricTerminals> pedido;
    };
    void terminaisBiometricosChegaram(quint64 id);
    // The list is in: the job starts, or says why it does not.
    void comecarJobDeTemplates(TVexa& v, TemplateListKind tipo, const TemplateListAnswer& lista);
    // Command 28 for terminal `IdVexa`: its list read off the loop when `foraDoLoop` and the
    // data module can, else at once; `resposta` says what it came to.
    void pedirLista(int IdVexa, bool foraDoLoop, std::function<void(const EnvioDeLista&)> resposta);
    // A table that describes the whole machine must give every state it may enter a step;
    // otherwise communication does not start, and the log and comunicacaoRecusada say which.
    bool passosCompletos();
    void IniciaPooling();
    void MaquinaEstado();
    bool IniciarComunicacao();
    void encerrarLoop();
    // The terminal port did not open: says so (window, status channel, signal) and
    // stands stopped.
    void recusarComunicacao();
    void aoTimer();
    // The timer's slot: aoTimer, with nothing let out into the event loop.
    void aoTimerContido();
    void relatarForaDeVisita(const QString& falha);
    // Runs the step of `v` with the loop's failure rule; true when a step ran.
    bool visitarGuardado(TVexa& v);
    void visitar(TVexa& v);
    void montarAgenda();
    enum class Fila : quint8 { Nenhuma, Prazo, Urgente };
    void enfileirar(int slot, bool urgente);
    int proximoDaFila(std::deque<int>& fila, Fila tipo);
    void visitarAgendado(int slot);
    void agendarApos(int slot, bool mudou);
    void armarTimer();
    void avisarSemPasso(const TVexa& v);
    // The data module says passages became durable: the terminals waiting to show theirs
    // over are visited.
    void acordarEsperasDePassagem();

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
    // What the steps send through: the real interface, each accepted command stamped.
    TimedVexaInterface comunicacaoPassos_;
    GeneralSettings configs_;
    QString msgInadimplencia_;
    AccessEnvironment acesso_;
    QHash<int, QString> enderecos_;  // ENDERECOIP of each terminal
    int porta_ = 0;

    bool comunicando_ = false;  // "Iniciar Comunicação" disabled
    bool parar_ = true;         // Parar
    bool loopAtivo_ = false;
    int posicao_ = 0;
    int contagemPasse_ = 0;

    // The schedule: one entry per roster position.
    struct Agenda {
        double prazo = 0;  // tick second of the next visit (kNeverVisit: an event wakes it)
        Fila fila = Fila::Nenhuma;  // which queue holds it
        bool mudou = false;         // asked for a visit since its last one began
        qint64 pedidoNs = -1;       // when an event outside a visit asked (latency measure)
    };
    std::vector<Agenda> agenda_;
    std::deque<int> prontos_;   // due by deadline or start, in the order they fell due
    std::deque<int> urgentes_;  // asked for by an event, or moved on by one
    QHash<const TVexa*, int> slots_;
    const TVexa* emVisita_ = nullptr;
    QSet<quint32> semPassoAvisados_;  // (number << 8 | state) already reported
    QElapsedTimer relogioLatencia_;
    VisitLatency latencia_;
    quint64 visitasAgendadas_ = 0;
    QTimer timer_;
    QTimer limpeza_;
    std::map<int, ListaDeTemplatesPedida> listasDeTemplates_;
    std::vector<OrdemBiometrica> ordensBiometricas_;
    quint64 proximaOrdem_ = 0;
};

}  // namespace zelvar
