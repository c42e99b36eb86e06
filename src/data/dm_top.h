#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/log_line.h"
#include "data/access_database.h"
#include "data/database_settings.h"
#include "data/decision_gateway.h"
#include "data/history_group_writer.h"
#include "data/history_spool.h"
#include "data/main_app_notifier.h"
#include "data/offline_list_builder.h"
#include "data/terminal_table.h"

class QSqlQuery;

namespace zelvar {

class ConnectAttempt;

// The data module: the one database connection of the server, the terminal table, the
// passage-history writer with its local spool, and the access rules over the database.
// Not final: the stack tests put a fault into one of its calls.
class TDMTop : public QObject, public AccessDatabase {
    Q_OBJECT
  public:
    using LogSink = ::zelvar::LogSink;

    // `homeFolder` holds "Portix.ini", the own settings file and the history spool.
    // `notifier` (not owned) may be null; `log` receives event-log lines.
    TDMTop(QString homeFolder, QString ownSettingsFile, MainAppNotifier* notifier, LogSink log = {},
           QObject* parent = nullptr);
    ~TDMTop() override;

    // Reads the settings, opens the database and writes any spooled history. False with
    // the reason in `error` when the database cannot be opened, or does not answer within
    // the connect time-out of the settings: that attempt then goes on by itself, and a
    // connection it opens late is taken up by the next use (until it ends, the module has
    // no connection and tries no other).
    bool Conectar(QString* error = nullptr);
    void Desconectar();
    bool conectado() const;

    const DatabaseSettings& settings() const { return settings_; }
    bool DBACESSO() const { return settings_.flags.dbAcesso; }
    bool BASE_ACESSO() const { return settings_.flags.baseAcesso; }
    bool BASE_MENSALIDADES() const { return settings_.flags.baseMensalidades; }
    QSqlDatabase database() const;

    // cdsTerminais.
    TerminalTable& cdsTerminais() { return terminais_; }
    bool CarregaTerminais();

    // Reads "ValidarRepetidosColeta" (and writes it back) into BloquearRepetidos.
    void CarregaBloquearRepetidos();
    bool bloquearRepetidos() const override { return bloquearRepetidos_; }

    // The two display lines shown, and recorded, for an unwelcome person (result 58).
    void setMsgNaoGrata(const QString& linha1, const QString& linha2);

    void setOnLine(int codTerminal, bool status) override;
    void markAllOffline(const QList<int>& roster) override;
    void setVersao(int codTerminal, const QString& versao) override;
    void setUltimoEvento(int codTerminal, const QString& evento, int resultado) override;
    int GravaHistoricoTop(const HistoricoPassagem& passagem) override;
    quint64 marcaUltimaPassagem() const override { return ultimaMarca_; }
    bool passagemDuravel(quint64 marca) const override { return marca <= marcaDuravel_; }
    void setAoTornarDuravel(std::function<void()> aviso) override { aoDuravel_ = std::move(aviso); }
    quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out) override;
    bool LiberacaoAgendamento(int& resultado, int codPedestre) override;
    // Through the decision gateway when it is on; else null (the two calls above).
    std::unique_ptr<PendingDecision> askDecision(const DecisionRequest& request,
                                                 std::function<void()> wake) override;
    bool ChecaDesabilitarCracha(const QString& cracha) override;
    std::optional<int> RetornaCodigoPedestreFromCracha(const QString& cracha) override;
    std::optional<QString> getCrachaPedestre(int codigo) override;
    QList<TUsuarioLista> SelecionarUsuariosOFF(int terminal, bool todos) override;
    // Through the offline-list builder when it is on; else null (SelecionarUsuariosOFF).
    std::unique_ptr<PendingOfflineList> askOfflineList(
        int terminal, int digits, std::function<void()> wake,
        std::function<void(const OfflineListAnswer&)> told = {}) override;
    bool UsaTatuVeridact() override;
    QString DescreveErro(quint16 codErro) override;

    std::optional<GeneralSettings> Configuracoes(bool reler = false) override;
    QList<TerminalRow> PesquisaTerminais() override;
    QList<TTemplate> MontaListaTemplates(int codTerminal, int tipoBio) override;
    QList<TTemplate> PedestresInativos() override;
    QList<int> TerminaisBiometricos() override;
    void MarcarDigitalEnviada(int codTerminal, int tipoBio, const TTemplate& t) override;
    DigitalRecebida InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                       const QString& fir) override;

    // sdsDigital: reloads the fingerprint query; null when it could not be opened.
    QSqlQuery* SetSqlDigitais();

    // Writes the spooled history rows, oldest first, while the database takes them.
    // Returns how many were written. Called at start-up, before every new row, and by
    // whoever wants to retry (a timer of the caller).
    int EscreveSpool();
    const HistorySpool& spool() const { return spool_; }

    // Online passages (not the offline import) written in groups: the rows of one turn of
    // the event loop share one commit, made on the history writer's thread so the loop
    // does not wait for it; the main application is told after it, and GravaHistoricoTop
    // returns 0 for them. Off by default (every row its own commit, at once).
    void setGroupOnlineHistory(bool on) { agruparOnline_ = on; }
    // Writes the queued online passages now and waits until they are in the history (or
    // the spool); the server calls it before it stops. A passage queued here is durable
    // (passagemDuravel) only once its group is done: a terminal that shows the passage
    // over waits for that.
    void gravarPassagensPendentes();
    // Passages queued or being committed.
    int passagensPendentes() const { return int(passagensPendentes_.size()) + passagensEmVoo_; }

    // Online decisions on the decision gateway's thread, each answered as the database's
    // failure when not in after `deadlineSeconds`. Off by default (asked on the caller's
    // thread). Takes effect at the next Conectar.
    void setDecisionGateway(bool on,
                            double deadlineSeconds = DecisionGateway::kDefaultDeadlineSeconds);
    // Decisions are timing out or the gateway lost its connection.
    bool decisoesDegradadas() const { return decisoes_.degraded(); }

    // Offline lists read and encoded on the builder's thread, shared between terminals
    // with the same list. Off by default (read on the caller's thread). Takes effect at
    // the next Conectar.
    void setOfflineListBuilder(bool on);
    const OfflineListBuilder& offlineLists() const { return listas_; }

    // Told once when the database stops answering and once when it answers again, with
    // the text the server logged; the server passes it on to the main application.
    using DatabaseStateHook = std::function<void(bool disponivel, const QString& texto)>;
    void setDatabaseStateHook(DatabaseStateHook hook) { estadoBanco_ = std::move(hook); }
    bool bancoAusente() const { return bancoAusente_; }

    // How long to wait between two attempts to reopen a lost connection.
    static constexpr qint64 kReconnectIntervalMs = 5000;

  private:
    bool ensureConnected();
    // One attempt to open the connection, bounded by the connect time-out.
    bool abrirConexao(QString* why);
    // True while an attempt given up on at its time-out has not ended.
    bool tentativaPendente() const;
    // Logs and reports the database going away or coming back, once per change.
    void reportDatabaseState(bool disponivel);
    // Tells the decision gateway how many online passages are committed or spooled.
    void publicarHistoricoAssentado();
    // Hands the queued passages to the history writer unless it is busy with a group.
    void entregarPassagensPendentes();
    // Finishes the group the writer holds: tells the main application, or writes its rows
    // one by one when the commit failed. `esperar` waits for it; else only a done group.
    void concluirGrupo(bool esperar);
    // One row through the database or, when it is away or refuses, into the spool.
    int gravarOuGuardar(const HistoryRecord& r);
    // Every passage up to `marca` is durable now: the listener is told.
    void marcarDuraveis(quint64 marca);
    void log(const QString& text, QtMsgType level = QtInfoMsg) const;
    // Logs the problems of a row read that were not logged by the previous read, so an
    // unusable value is said once, not at every start of communication.
    void logNewProblems(const QStringList& problems, QStringList& logged);

    QString home_;
    QString ownSettingsFile_;
    QString connectionName_;
    MainAppNotifier* notifier_;
    LogSink log_;
    DatabaseSettings settings_;
    TerminalTable terminais_;
    HistorySpool spool_;
    bool bloquearRepetidos_ = false;
    QString msgNaoGrataL1_;
    QString msgNaoGrataL2_;
    std::unique_ptr<QSqlQuery> sdsDigital_;
    std::optional<qint64> lastReconnectMs_;
    std::shared_ptr<ConnectAttempt> tentativa_;  // the attempt that outlived its time-out
    std::optional<GeneralSettings> configs_;
    QStringList settingsProblems_;
    QStringList terminalProblems_;
    bool agruparOnline_ = false;
    QList<HistoryRecord> passagensPendentes_;
    QTimer gravarPendentes_;
    HistoryGroupWriter escritorGrupos_;
    int passagensEmVoo_ = 0;       // rows of the group the writer holds
    qint64 passagensAceitas_ = 0;  // online passages ever queued for a group
    // For each badge with a passage not yet settled: the count of accepted passages up to
    // its last one. Its next decision waits for that many; other people's never wait.
    QHash<QString, qint64> aceitaPorCracha_;
    bool usarGateway_ = false;
    DecisionGateway decisoes_;
    bool usarListas_ = false;
    OfflineListBuilder listas_;
    quint64 ultimaMarca_ = 0;   // of the passage GravaHistoricoTop took last
    quint64 marcaEmVoo_ = 0;    // of the last row of the group the writer holds
    quint64 marcaDuravel_ = 0;  // every passage up to it is durable
    std::function<void()> aoDuravel_;
    DatabaseStateHook estadoBanco_;
    bool bancoAusente_ = false;
};

}  // namespace zelvar
