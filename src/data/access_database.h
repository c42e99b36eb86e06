#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/access_rules.h"
#include "data/general_settings.h"
#include "data/journal.h"
#include "data/pending_answer.h"
#include "data/template_queries.h"
#include "data/terminal_row.h"
#include "model/offline_list.h"
#include "model/usuario_lista.h"

namespace zelvar {

class OfflineTicketDatabase;

// Turns one stored ticket into its history row on `db`, a connection with a group open;
// `releasedText` is the text of a released passage. Throws when the database fails. Runs
// on the thread that owns `db`.
using TicketImportRow = std::function<void(OfflineTicketDatabase& db, const HistoricoPassagem& row,
                                           const QString& releasedText)>;

// One online access decision as the validation step asks it: the procedure's inputs and
// whether a scheduled release may lift a refusal.
struct DecisionRequest {
    LiberaAcessoEntrada entrada;
    bool checkScheduledRelease = false;
};

// What the database decided. `resultado` is 99 on any failure, `failure` then says why
// (already logged by whoever translated it).
struct DecisionAnswer {
    quint8 resultado = kResultadoFalhaAcesso;
    LiberaAcessoSaida saida;
    QString failure;
    qint64 databaseMicros = 0;  // the round trip on the database
};

// A decision asked off the event loop. Dropping it gives the decision up: an answer that
// comes later is thrown away and wakes nobody.
class PendingDecision {
  public:
    virtual ~PendingDecision() = default;
    // The answer once it is in; never blocks.
    virtual std::optional<DecisionAnswer> answer() const = 0;
    // Tick seconds after which the decision counts as the database's failure.
    virtual double deadline() const = 0;
    // The asker gave up at the deadline (logged once per episode of a silent database).
    virtual void expire() = 0;
};

// Which list of templates a template job starts from.
enum class TemplateListKind {
    ToSend,    // MontaListaTemplates: what a terminal must receive
    Inactive,  // PedestresInativos: every inactive person with a badge
};

// A list of templates as the database gave it; `error` says why not (the list is empty).
struct TemplateListAnswer {
    QList<TTemplate> templates;
    QString error;
};

// The biometric terminals as the database gave them; `error` says why not.
struct BiometricTerminalsAnswer {
    QList<int> terminals;
    QString error;
};

using PendingTemplateList = PendingAnswer<TemplateListAnswer>;
using PendingBiometricTerminals = PendingAnswer<BiometricTerminalsAnswer>;

// Everything the state machine asks of the database. The data module implements it;
// unit tests of the machine fake it.
class AccessDatabase {
  public:
    virtual ~AccessDatabase() = default;

    // Sets a terminal's online mark and tells the main application of a change.
    virtual void setOnLine(int codTerminal, bool status) = 0;
    // Communication stopped: every terminal is offline, and the main application is told so
    // for each, changed or not (it may have missed earlier news). `roster` is what the
    // driver knows; the database module walks its whole terminal table.
    virtual void markAllOffline(const QList<int>& roster) {
        for (int numero : roster) setOnLine(numero, false);
    }
    virtual void setVersao(int codTerminal, const QString& versao) = 0;
    // The last read decided on the terminal, with its result code, for the operator's grid.
    virtual void setUltimoEvento(int codTerminal, const QString& evento, int resultado) {
        (void)codTerminal;
        (void)evento;
        (void)resultado;
    }
    // Writes one passage. Returns the access number, or 0 when nothing was written now
    // (empty badge, the row waits in the local spool for the database, or it is queued for
    // a grouped commit: see passagemDuravel).
    virtual int GravaHistoricoTop(const HistoricoPassagem& passagem) = 0;

    // --- Durability of the passages GravaHistoricoTop took ---
    // Each passage taken gets a mark, growing with every one; rows become durable in the
    // order they were taken. Durable: committed to the history, or synced in the local
    // spool (or found impossible to keep anywhere, which was logged: waiting for it would
    // change nothing). The defaults suit a module whose every write is durable when
    // GravaHistoricoTop returns.
    // The mark of the passage taken last; 0 when none.
    virtual quint64 marcaUltimaPassagem() const { return 0; }
    // Whether the passage of `marca` (and every one before it) is durable now.
    virtual bool passagemDuravel(quint64 marca) const {
        (void)marca;
        return true;
    }
    // Called on the module's thread each time passages have become durable, so a terminal
    // that waits for one is visited again. One listener; empty to remove it.
    virtual void setAoTornarDuravel(std::function<void()> aviso) { (void)aviso; }

    // --- Stored tickets through the write-ahead journal ---
    // Journals a stored ticket (with its line of the monthly file): `duravel` runs on the
    // caller's thread once it is durable, with the record as journalled (its place and
    // key). False when there is no journal: nothing was kept. The default keeps nothing.
    virtual bool journalTicket(JournalRecord record,
                               std::function<void(const JournalRecord&)> duravel) {
        (void)record;
        (void)duravel;
        return false;
    }
    // Who writes the monthly file: told of every journalled ticket once it is durable, in
    // the journal's order, before whoever waits for it. Replaces the one before; `dono`
    // tells who set it, so that clearing it (an empty sink) by an owner that was replaced
    // leaves the new one.
    using TicketLineSink = std::function<void(const JournalRecord&)>;
    virtual void setTicketLineSink(const void* dono, TicketLineSink sink) {
        (void)dono;
        (void)sink;
    }
    // The monthly file holds the lines of every ticket journalled up to `seq` (of `key`).
    virtual void ticketLinesWritten(quint64 seq, const SpoolKey& key) {
        (void)seq;
        (void)key;
    }
    // Tickets an earlier run journalled whose lines may not be in the monthly file yet;
    // taken once.
    virtual QList<JournalRecord> ticketLinesToReplay() { return {}; }
    // How a journalled ticket becomes its row; empty to remove it.
    virtual void setTicketImport(TicketImportRow importRow) { (void)importRow; }
    // The last stored ticket taken from the terminal; empty when none is known.
    virtual QByteArray ultimoBilheteColetado(int terminal) const {
        (void)terminal;
        return {};
    }

    virtual quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out) = 0;
    virtual bool LiberacaoAgendamento(int& resultado, int codPedestre) = 0;
    // The decision of `request` asked off the event loop: `wake` runs on the caller's
    // thread when the answer is in. Null when this module decides synchronously (the two
    // calls above, on the caller's thread), as the default does.
    virtual std::unique_ptr<PendingDecision> askDecision(const DecisionRequest& request,
                                                         std::function<void()> wake) {
        (void)request;
        (void)wake;
        return nullptr;
    }
    virtual bool ChecaDesabilitarCracha(const QString& cracha) = 0;
    virtual std::optional<int> RetornaCodigoPedestreFromCracha(const QString& cracha) = 0;
    virtual std::optional<QString> getCrachaPedestre(int codigo) = 0;
    virtual QList<TUsuarioLista> SelecionarUsuariosOFF(int terminal, bool todos) = 0;
    // The offline list of `terminal` read (every active badge, as SelecionarUsuariosOFF
    // with all) and encoded for `digits` off the event loop: `wake` runs on the caller's
    // thread when it is in, unless the request was dropped; `told` gets the answer even
    // when the request was dropped after its read began. Null when this module reads it
    // on the caller's thread (SelecionarUsuariosOFF), as the default does.
    virtual std::unique_ptr<PendingOfflineList> askOfflineList(
        int terminal, int digits, std::function<void()> wake,
        std::function<void(const OfflineListAnswer&)> told = {}) {
        (void)terminal;
        (void)digits;
        (void)wake;
        (void)told;
        return nullptr;
    }
    virtual bool UsaTatuVeridact() = 0;
    // The refusal text of a result code, with the installation's own texts.
    virtual QString DescreveErro(quint16 codErro) = 0;
    virtual bool bloquearRepetidos() const = 0;
    // cdsConfigs: the general settings (reread when `reler`); none while they have never
    // been readable.
    virtual std::optional<GeneralSettings> Configuracoes(bool reler = false) = 0;
    // cdsPesquisaTerminais: the terminals in operation, ordered by number.
    virtual QList<TerminalRow> PesquisaTerminais() = 0;

    // --- Fingerprint templates (DIGITAIS, template_queries.h); the defaults hold none ---
    // MontaListaTemplates: what terminal `codTerminal` (of kind `tipoBio`) must receive.
    // Throws TemplateQueryError.
    virtual QList<TTemplate> MontaListaTemplates(int codTerminal, int tipoBio) {
        (void)codTerminal;
        (void)tipoBio;
        return {};
    }
    // Every inactive person with a badge. Throws TemplateQueryError.
    virtual QList<TTemplate> PedestresInativos() { return {}; }
    // One of the two lists above read off the event loop: `wake` runs on the caller's
    // thread when it is in, unless the request was dropped. Null when this module reads
    // them on the caller's thread (the calls above), as the default does.
    virtual std::unique_ptr<PendingTemplateList> askTemplateList(TemplateListKind kind,
                                                                 int codTerminal, int tipoBio,
                                                                 std::function<void()> wake) {
        (void)kind;
        (void)codTerminal;
        (void)tipoBio;
        (void)wake;
        return nullptr;
    }
    // The terminals the fingerprint commands act on. Throws TemplateQueryError.
    virtual QList<int> TerminaisBiometricos() { return {}; }
    // The same read off the event loop, as askTemplateList.
    virtual std::unique_ptr<PendingBiometricTerminals> askBiometricTerminals(
        std::function<void()> wake) {
        (void)wake;
        return nullptr;
    }
    // The terminal accepted the templates of `t` (Pessoa set): see marcarDigitalEnviada.
    virtual void MarcarDigitalEnviada(int codTerminal, int tipoBio, const TTemplate& t) {
        (void)codTerminal;
        (void)tipoBio;
        (void)t;
    }
    // InserirUsuarioBase: a template read from the terminal into DIGITAIS.
    virtual DigitalRecebida InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                               const QString& fir) {
        (void)codTerminal;
        (void)tipoBio;
        (void)t;
        (void)fir;
        return {};
    }
};

}  // namespace zelvar
