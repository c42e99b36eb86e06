#pragma once

// Convention of the records in this folder: every property is a public member named as
// the property (vexa.EstadoAtual, vexa.Numero) and is read and written directly; where
// writing does more than store (MensagemPadraoOn/Off centre the text), the member is
// private behind setX()/X(). Owned records are held by value, so they live exactly as
// long as their terminal and copy-on-write containers give the "setter copies" semantics
// of byte buffers for free.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "model/bilhete.h"
#include "model/configuracao.h"
#include "model/fingerprint_job.h"
#include "model/lista_de_bilhetes.h"
#include "model/manutencao_template.h"
#include "model/offline_list.h"
#include "model/solicitacao_acesso.h"
#include "model/template.h"
#include "model/terminal_requests.h"
#include "model/usuario_lista.h"
#include "model/versao.h"
#include "protocol/estados.h"

namespace zelvar {

class TVexa;
class StateDoor;

// Whoever schedules the visits of a terminal (the driver) hears of every state change and
// of every request that needs a visit; without one nobody is told.
class VisitScheduler {
  public:
    virtual ~VisitScheduler() = default;
    virtual void requestVisit(TVexa& vexa) = 0;
};

// A state member that anyone may read and only the state door may write, so that every
// change of state is logged and wakes the driver.
class StateField {
  public:
    constexpr StateField() = default;
    constexpr operator Estado() const { return valor_; }
    StateField(const StateField&) = default;
    StateField& operator=(const StateField&) = delete;

  private:
    friend class StateDoor;
    Estado valor_ = ESTADO_CONECTAR;
};

// The count of refused sends in a row of the step under way. Anyone may read it; only the
// send-and-wait helper (machine/step_support.h) writes it, so that every step counts its
// retries by the same rule.
class RetryCount {
  public:
    constexpr operator int() const { return n_; }

  private:
    friend class SendAndWait;
    int n_ = 0;
};

// One supervised terminal: settings, protocol state, timers, retry counter and buffers.
// Time fields say their unit: tick seconds (Retornar_SegundosSys), date-time (day count)
// or interval (fraction of a day).
class TVexa {
  public:
    TVexa();

    // --- State machine ---
    // Changed only through the state door (machine/state_door.h).
    StateField EstadoAtual;
    // Entered when the awaited reply arrives.
    StateField EstadoProximo;
    StateField EstadoAnterior;
    Estado EstadoProximoBio = ESTADO_CONECTAR;
    Estado EstadoProximoBloqueio = ESTADO_CONECTAR;
    // Told of state changes and visit requests; set by the driver for its roster.
    VisitScheduler* scheduler = nullptr;
    // Stops the dispatch of this terminal's steps.
    bool Parar = false;

    // --- Timers and counters ---
    double tempoAguardaComando = 0;  // tick seconds
    TDateTime TempoInicialPingOnLine = 0;
    TDateTime Temporizador = 0;
    TDateTime TempoInicialMensagem = 0;
    TDateTime SegundosMensagemBloqueio = 2 * kOneSecond;  // interval
    TDateTime tempoRecolheCartao = 0;
    double TempoColetaNet = 0;  // tick seconds
    RetryCount CountTentativasEnvioComando;
    qint64 IntervaloBip = 0;  // milliseconds of the tick clock

    // --- Connection and identity ---
    int Numero = 0;
    bool VexaConectado = false;
    bool VexaOnLine = false;
    TVersao VersaoVexa;
    QString Software;

    // --- Buffers and queues ---
    // The last data reply, stored whole.
    QByteArray BufferRecebido;
    TListaDeBilhetes ListaDeBilhetesOnLine;
    // Posted by the event intake: a read came whose card bytes could not be decoded, and
    // the person waits for an answer. The terminal's own idle step shows the refusal.
    bool unreadableReadRefusal = false;
    // When the read being decided reached the server (steady ns; 0 none): the release
    // that follows it is timed from here.
    qint64 leituraRecebidaNs = 0;
    // The last offline ticket received.
    TBilhete BilheteColetado;
    bool BilheteOff = false;
    // The next stored ticket is the first of this connection: it may be the one whose
    // acknowledgement the terminal never received, sent again.
    bool BilheteOffPodeSerReenvio = true;
    int QuantidadeBilhetesOff = 0;
    // Stored tickets acknowledged since the last collection was logged.
    int BilhetesOffColetados = 0;
    // Tick seconds of the last two commands the terminal accepted (0: none yet). Its
    // change-over configuration drops it to offline mode after kLimiteMudancaOffLine
    // seconds without a word from the server, so an answer that comes more than that
    // after the command before it may follow a time offline.
    double ultimoEnvioTick = 0;
    double envioAnteriorTick = 0;
    // Posted by the event intake: the terminal may have worked offline while its link
    // stayed up (see above); its polling step collects what it stored, once idle.
    bool coletaAposQueda = false;
    TSolicitacaoAcesso DadosAcesso;
    // The data module's mark of the last passage this terminal recorded, while it may not
    // be durable yet (AccessDatabase::passagemDuravel): the standard message, which shows
    // the passage over, waits for it. 0: nothing to wait for.
    quint64 PassagemPorConfirmar = 0;
    QByteArray ListaOFFLine;
    quint8 Pacote = 0;
    QList<TUsuarioLista> ListCartoes;
    // ListCartoes encoded for QtdDigitos in both list forms, shared with every terminal
    // that takes the same list; null, or of other cards, when the list step encodes them.
    std::shared_ptr<const SharedOfflineList> offlineListBlocks;
    // The list being read off the event loop for this terminal (for the roster, or for a
    // resend): the list step waits for it, and takes it into ListCartoes.
    std::shared_ptr<PendingOfflineList> offlineListPending;
    // The offline list last encoded for the terminal: people in ListCartoes, and those of
    // them that did not fit its list block (left out: refused whenever it works offline).
    int ListaPessoas = 0;
    int ListaDeFora = 0;
    // What outside parts asked of the terminal (a list resend, a template job): posted,
    // and taken by its own idle step, so an order never cuts into a passage under way.
    TerminalRequests requests;
    TConfiguracao Configuracao;
    QString MensagemPadrao;
    QByteArray DigitosVariaveis;
    QString NumeroMasterDecimal;
    // The operator was told that NumeroMasterDecimal cannot be encoded (once per roster).
    bool masterInvalidoAvisado = false;

    // --- Terminal setup ---
    int PadraoCartao = 0;  // TpLeitor_*
    int QtdDigitos = 0;
    bool HabilitaTeclado = false;
    bool DoisLeitores = false;
    int ValorLeitor1 = 0;  // ValorLeitor::*
    int ValorLeitor2 = 0;
    bool Catraca = false;
    bool Urna = false;
    int AcionamentoIndex = 0;  // Acionamento_*
    bool OptDireita = false;
    bool AutoOn = false;
    bool CapturaContinua = false;
    bool ValidacaoExterna = false;
    // Tick seconds: when the poll opened the terminal's window for the PC reader (state 31).
    double inicioJanelaTatu = 0;
    bool Biometrico = false;
    int TipoBio = 0;
    int QTD_TEMPLATES = 0;
    int Verificacao = 0;
    int Identificacao = 0;
    bool PlacaLight = false;
    bool CartaoMaster = false;
    bool ListaOFF = false;
    bool DedutivoOffLine = false;
    bool ExibeMonitorAntesGiro = false;
    bool VexaAcesso2 = false;
    bool HabilitarSensores = false;
    bool Sensor1 = false;
    bool Sensor2 = false;
    bool MensagemPassCancela = false;
    // CONSULTAR_ORVALO: a granted access with a vehicle is also put to the outside system.
    bool ConsultarOrvalo = false;

    // --- Fingerprint maintenance ---
    FingerprintJob job;
    int TamanhoTemplateRecebido = 0;

    // Standard messages of online and offline mode, stored centred in 16 characters.
    const QString& MensagemPadraoOn() const { return mensagemPadraoOn_; }
    const QString& MensagemPadraoOff() const { return mensagemPadraoOff_; }
    void setMensagemPadraoOn(const QString& texto);
    void setMensagemPadraoOff(const QString& texto);

    TConfiguracao& getConfiguracao() { return Configuracao; }
    const TConfiguracao& getConfiguracao() const { return Configuracao; }

    // Firmware 6 and later use the "6xx" variants of the fingerprint commands.
    bool Versao6x() const { return VersaoVexa.VersaoFirmwareSuperior > 5; }

    // The job's next template (FingerprintJob::getNextTemplate).
    bool getNextTemplate() { return job.getNextTemplate(); }

    // A template job runs, or waits for the terminal's idle step to take it.
    bool emManutencaoDeTemplates() const {
        return job.ManTemplates || requests.templateJobWaiting();
    }

    // Communication stopped: the link is gone and every job and request with it.
    void encerrarSessao();

  private:
    QString mensagemPadraoOn_;
    QString mensagemPadraoOff_;
};

}  // namespace zelvar
