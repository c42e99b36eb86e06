#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "common/log_line.h"
#include "data/access_database.h"
#include "data/database_settings.h"
#include "data/decision_gateway.h"
#include "data/journal.h"
#include "data/journal_writer.h"
#include "data/lookup_gateway.h"
#include "data/main_app_notifier.h"
#include "data/offline_list_builder.h"
#include "data/pending_records_hold.h"
#include "data/refusal_texts.h"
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

    // Where the main application's messages go (may be null).
    MainAppNotifier* notifier() const { return notifier_; }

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
    bool bloquearRepetidos() const override { return bloquearRepetidos_ || parDeServidores_; }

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
    // Through the look-up gateway when it is on; else null (the calls above).
    std::unique_ptr<PendingTemplateList> askTemplateList(TemplateListKind kind, int codTerminal,
                                                         int tipoBio,
                                                         std::function<void()> wake) override;
    QList<int> TerminaisBiometricos() override;
    // Through the look-up gateway when it is on; else null (TerminaisBiometricos).
    std::unique_ptr<PendingBiometricTerminals> askBiometricTerminals(
        std::function<void()> wake) override;
    void MarcarDigitalEnviada(int codTerminal, int tipoBio, const TTemplate& t) override;
    DigitalRecebida InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                       const QString& fir) override;

    // sdsDigital: reloads the fingerprint query; null when it could not be opened.
    QSqlQuery* SetSqlDigitais();

    // --- The write-ahead journal (HOME/journal.jsonl) ---
    // Every online passage the database did not take at once, every online passage when
    // they are grouped, and every stored ticket is appended to the journal; it is durable
    // once the journal is synced (or once it is in the database), and the journal's writer
    // puts it into the database off the event loop, in order, each lane in groups, online
    // passages before stored tickets. An older site's history spool and pending-ticket file
    // are taken in at the first Conectar.
    Journal& journal() { return journal_; }
    const Journal& journal() const { return journal_; }
    // A stored ticket for the database: `duravel` runs on this thread once it is durable
    // (synced, or in the database). Its row is made by the import rules of
    // setTicketImport on the writer's thread. False when the journal could not be opened:
    // nothing was kept.
    bool journalTicket(JournalRecord record,
                       std::function<void(const JournalRecord&)> duravel) override;
    void ticketLinesWritten(quint64 seq, const SpoolKey& key) override;
    void setTicketLineSink(const void* dono, TicketLineSink sink) override {
        if (!sink && dono != donoLinhas_) return;
        donoLinhas_ = dono;
        linhasBilhetes_ = std::move(sink);
    }
    QList<JournalRecord> ticketLinesToReplay() override {
        return std::exchange(linhasPorEscrever_, {});
    }
    // Turns a journalled ticket into its history row on the writer's thread.
    void setTicketImport(TicketImportRow importRow) override {
        importarBilhete_ = std::move(importRow);
        escreverDiario();
    }
    // The last stored ticket taken from each terminal since it was last journalled (the
    // database's marks at the start, then every ticket journalled).
    QByteArray ultimoBilheteColetado(int terminal) const override {
        return ultimosBilhetes_.value(terminal);
    }
    // Records journalled and not yet in the database, by lane.
    int passagensNoDiario() const { return int(filaPassagens_.size()); }
    int bilhetesNoDiario() const { return int(filaBilhetes_.size()); }
    // Ticket records the journal's writer put into the database since the start.
    qint64 bilhetesGravados() const { return bilhetesGravados_; }
    // The journal's writer is not reaching the database.
    bool diarioAguardandoBanco() const { return diarioAguardando_; }

    // Writes what the journal holds to the database now, waiting at most `timeoutMs`;
    // returns how many records were written. The server calls it when it stops; whatever
    // is left stays in the journal for the next start.
    int EscreveSpool(int timeoutMs = 10000);

    // Online passages (not the offline import) go through the journal: GravaHistoricoTop
    // returns 0 for them, they are durable once synced, and the main application is told
    // after their group's commit. Off by default (every row written at once, the journal
    // only when the database does not take it).
    void setGroupOnlineHistory(bool on) { agruparOnline_ = on; }
    // A server of a pair: every group of the journal commits only through `fence`, and the
    // journal's marks are this server's (`markSlot`).
    // A ticket whose answer was lost at a switch may be collected by both servers: in a
    // pair a collected ticket whose passage is already recorded is always skipped.
    void setWriteFence(JournalWriter::Fence fence, int markSlot) {
        escritorDiario_.setFence(std::move(fence), markSlot);
        parDeServidores_ = true;
    }
    // Syncs the journal and writes what it holds to the database, within a bound; the
    // server calls it before it stops.
    void gravarPassagensPendentes();
    // Online passages journalled and not in the database yet.
    int passagensPendentes() const { return passagensNoDiario(); }
    // The server ends: the journal's thread stops once what it holds is synced; when all
    // of it is in the database and the monthly file, it is left empty.
    void encerrarDiario() { journal_.stop(kStopWriteMs); }

    // Online decisions on the decision gateway's threads (`connections` of them), each
    // answered as the database's failure when not in after `deadlineSeconds`. Off by default (asked
    // on the caller's thread). Takes effect at the next Conectar.
    void setDecisionGateway(bool on,
                            double deadlineSeconds = DecisionGateway::kDefaultDeadlineSeconds,
                            int connections = DecisionGateway::kDefaultConnections);
    // Decisions are timing out or the gateway lost its connection.
    bool decisoesDegradadas() const { return decisoes_.degraded(); }

    // Offline lists read and encoded on the builder's thread, shared between terminals
    // with the same list. Off by default (read on the caller's thread). Takes effect at
    // the next Conectar.
    void setOfflineListBuilder(bool on);
    const OfflineListBuilder& offlineLists() const { return listas_; }

    // The look-ups of the rules around a decision (and of other users that must not wait
    // on the loop) on a thread and a connection of their own. Off by default. Takes effect
    // at the next Conectar.
    void setLookupGateway(bool on);
    LookupGateway& lookups() { return buscas_; }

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
    // Tells the decision gateway how many online passages are in the database.
    void publicarHistoricoAssentado();
    // Opens the journal (once) and queues what an earlier run left in it, with an older
    // site's spool files.
    bool abrirDiario(QString* why = nullptr);
    void assumirArquivosAntigos();
    quint64 diarioAppend(JournalRecord& record);
    // Hands the next group to the journal's writer when it is idle.
    void escreverDiario();
    void concluirGrupoDiario(const JournalWriter::Outcome& feito);
    // After the journal's writer lost the database and found it again: the module's own
    // connection is checked, and opened again when it was lost too.
    void conferirConexaoPropria();
    // The journal synced or records reached the database: durable passages and tickets.
    void diarioAvancou();
    // Once nothing waits for the database or the monthly file, the journal may start over.
    void talvezAssentar();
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
    bool bloquearRepetidos_ = false;
    bool parDeServidores_ = false;
    QString msgNaoGrataL1_;
    QString msgNaoGrataL2_;
    std::unique_ptr<QSqlQuery> sdsDigital_;
    std::optional<qint64> lastReconnectMs_;
    std::shared_ptr<ConnectAttempt> tentativa_;  // the attempt that outlived its time-out
    std::optional<GeneralSettings> configs_;
    QStringList settingsProblems_;
    QStringList terminalProblems_;
    bool agruparOnline_ = false;
    Journal journal_;
    bool diarioAberto_ = false;
    bool marcasLidas_ = false;
    // Where the journal's writer finds the database; read anew after it was away.
    std::optional<DatabaseSettings> settingsDiario_;
    JournalWriter escritorDiario_;
    JournalWriter::ImportRow importarBilhete_;
    // Journalled records not yet in the database, oldest first; the head `emVoo_` of one
    // lane is with the writer.
    QList<JournalRecord> filaPassagens_;
    QList<JournalRecord> filaBilhetes_;
    int emVoo_ = 0;
    QTimer novaTentativaDiario_;
    QTimer juntarBilhetes_;
    QElapsedTimer desdeGrupoDeBilhetes_;  // since a group of tickets was handed over
    static constexpr qint64 kJuntarBilhetesMs = 20;
    // How long a stop waits for the journal to reach the database.
    static constexpr int kStopWriteMs = 10000;
    bool diarioAguardando_ = false;
    // The writer lost the database since the module's own connection last answered.
    bool conexaoPropriaSuspeita_ = false;
    quint64 ultimaPassagemNoBanco_ = 0;  // journal place of the last passage in the database
    // Passages journalled and not yet durable: (mark, journal place), in order.
    std::deque<std::pair<quint64, quint64>> marcasNoDiario_;
    // Tickets journalled and not yet durable, with who waits, in order.
    std::deque<std::pair<JournalRecord, std::function<void(const JournalRecord&)>>>
        bilhetesAguardando_;
    // The lines of the monthly file: journalled up to the first place, written up to the
    // second; the journal starts over only once both meet.
    quint64 ultimoBilheteNoDiario_ = 0;
    quint64 ultimoBilheteNoArquivo_ = 0;
    QList<JournalRecord> linhasPorEscrever_;
    const void* donoLinhas_ = nullptr;
    TicketLineSink linhasBilhetes_;
    bool antigosAssumidos_ = false;
    QHash<int, QByteArray> ultimosBilhetes_;
    qint64 bilhetesGravados_ = 0;
    qint64 passagensAceitas_ = 0;     // online passages ever journalled
    qint64 passagensAssentadas_ = 0;  // of those, in the database (or set aside)
    // For each badge with a passage not yet in the database: the count of accepted
    // passages up to its last one. Its next decision waits for that many; other people's
    // never wait.
    QHash<QString, qint64> aceitaPorCracha_;
    bool usarGateway_ = false;
    DecisionGateway decisoes_;
    // Decisions of people whose online passages, or stored tickets, wait for the database.
    PendingRecordsHold passagensRetendo_{QStringLiteral("Passagens"), log_};
    PendingRecordsHold bilhetesRetendo_{QStringLiteral("Bilhetes off-line"), log_};
    bool usarListas_ = false;
    OfflineListBuilder listas_;
    bool usarBuscas_ = false;
    LookupGateway buscas_;
    RefusalTexts textosRecusa_{buscas_};
    quint64 ultimaMarca_ = 0;   // of the passage GravaHistoricoTop took last
    quint64 marcaDuravel_ = 0;  // every passage up to it is durable
    std::function<void()> aoDuravel_;
    DatabaseStateHook estadoBanco_;
    bool bancoAusente_ = false;
};

}  // namespace zelvar
