#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "data/history_record.h"
#include "data/history_spool.h"
#include "data/offline_ticket_database.h"
#include "data/offline_ticket_file.h"
#include "data/pending_ticket_writer.h"
#include "data/spool_drain.h"
#include "machine/collected_ticket_marks.h"

namespace zelvar {

class AccessDatabase;
class EventLog;
class OfflineTicketDatabase;
class TVexa;
struct HistoricoPassagem;

// The import rules of one released ticket: the terminal's direction settings, the person
// of the badge, the meal, the deductive direction, the repeat check. Empty when the
// ticket makes no history row (a badge of nobody, a passage already recorded). `lido`,
// when given, is the terminal's row already read. A function of the database and the
// ticket alone, so that it runs on whichever thread owns `banco`.
std::optional<HistoricoPassagem> PassagemDoBilhete(OfflineTicketDatabase& banco,
                                                   const HistoryRecord& passagem,
                                                   std::optional<bool> dedutivo,
                                                   bool conferirRepetido,
                                                   const std::optional<TerminalColeta>* lido);
// A ticket that waited for the database, imported on `banco` (a group open): its row, if
// it makes one, is written in that group. Throws when the database fails.
void ImportarBilhetePendente(OfflineTicketDatabase& banco, const HistoryRecord& passagem,
                             bool bloquearRepetidos, const QString& textoLiberado);

// Imports the tickets terminals stored while offline. Every ticket gets a line in the
// monthly file of the offline folder; a released passage of a known person becomes a
// history row. A ticket the terminal has handed over is never lost: while the database
// does not answer it waits in a durable file and is imported, in arrival order, once the
// database answers again (retried on a timer, and before every new ticket).
class ImportadorBilhetes final : public QObject {
    Q_OBJECT
  public:
    // `pastaAcessos`: the offline folder (created when missing); `arquivoPendentes`: the
    // file of tickets waiting for the database; beside it, "AcessosPendentes.txt" keeps the
    // lines waiting for the monthly file. The others are not owned.
    ImportadorBilhetes(QString pastaAcessos, QString arquivoPendentes, OfflineTicketDatabase& banco,
                       AccessDatabase& dm, EventLog& log, QObject* parent = nullptr);

    // What became of a stored ticket, and so whether the terminal may be told to let it go.
    enum class Resultado {
        Guardado,     // imported, waiting durably for the database, or set aside: answer it
        JaImportado,  // the terminal sent again a ticket already taken: answer it only
        NaoGuardado,  // nowhere durable to keep it: leave it on the terminal
    };

    using Conclusao = std::function<void(Resultado)>;

    // Queues the terminal's collected ticket (BilheteColetado), whose bytes as received
    // are `bytes`, for the next group. The tickets that arrive together (one turn of the
    // event loop, at most kMaxGrupo) are written in one transaction with their terminals'
    // collected marks; `concluir` learns what became of each only after that commit, so a
    // terminal is answered only for what is durable. `podeSerReenvio`: the first stored
    // ticket of a connection, which the terminal may be sending again; when it is the
    // last ticket taken from that terminal it is not imported again. Never throws:
    // failures go to the event log. `concluir` is not called when the importer goes away
    // first: nothing of the ticket was written, and the terminal keeps it.
    void ColetaBilhete(const TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                       Conclusao concluir);
    // Writes the queued tickets now (the event loop does it after each turn).
    void gravarGrupo();
    // Groups committed whole since the start.
    int gruposConfirmados() const { return gruposConfirmados_; }

    // Tickets written in one transaction at most.
    static constexpr int kMaxGrupo = 256;

    // Where the tickets waiting for the database are written from: a connection of their
    // own, opened with `settings` (read when a drain starts). Without it they wait.
    void setDrainDatabase(std::function<DatabaseSettings()> settings, bool dbAcesso);

    // Starts writing the tickets waiting for the database, oldest first, off the event
    // loop, when it answers; tickets that arrive meanwhile go behind them. True while a
    // drain runs; `drenagemConcluida` tells when it ends (done, or the database away).
    bool reimportarPendentes();
    bool drenando() const { return drenando_; }
    bool temPendentes() const { return !pendentes_.isEmpty(); }
    const HistorySpool& pendentes() const { return pendentes_; }

    const QString& pastaAcessos() const { return pasta_; }
    // The monthly file written now.
    QString arquivoDoMes() const;
    // Its lines waiting because it could not be written (a full disk, an unusable folder).
    const OfflineTicketFile& arquivo() const { return arquivo_; }

    // What the retry timer does: writes the lines waiting for the monthly file, then the
    // tickets waiting for the database.
    void novaTentativa();

    // How often waiting tickets are retried.
    static constexpr int kIntervaloNovaTentativaMs = 5000;

  signals:
    void drenagemConcluida();

  private:
    // A ticket between its arrival and its group's commit, prepared from the terminal's
    // record when it arrived.
    struct BilheteNaFila {
        int terminal = 0;
        QByteArray bytes;
        bool podeSerReenvio = false;
        QByteArray linha;                       // its line of the monthly file
        std::optional<HistoryRecord> passagem;  // its history row, before the database
        QString aviso;                          // why it has no row although released
        bool linhaEscrita = false;
        Resultado resultado = Resultado::Guardado;
        bool reconhecido = false;    // sent again and already imported
        bool conferirMarca = false;  // its group's commit failed: compare with the mark
        Conclusao concluir;
    };

    BilheteNaFila preparar(const TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio);
    // Whether the ticket is the terminal's last one taken, by the database's mark or the
    // file's; `retomada` tells a file mark of an import a stopped server left half done.
    bool jaColetado(const BilheteNaFila& b, bool* retomada);
    // The whole group in one transaction; false (rolled back) when the database failed.
    bool gravarEmGrupo(QList<BilheteNaFila>& grupo);
    void gravarNoGrupo(BilheteNaFila& b);
    // One ticket on its own: the path while the database is away or refuses a row.
    void gravarSozinho(BilheteNaFila& b);
    Resultado importarSozinho(BilheteNaFila& b);
    void marcar(int terminal, const QByteArray& marca);
    // Whether the line is among the last of the monthly file, written by an import of the
    // same ticket that did not end.
    bool linhaJaEscrita(const QByteArray& linha) const;
    // True once the lines are durable (in the monthly file, or waiting for it).
    bool gravarLinhas(const QByteArray& linhas);
    // Resolves the person and writes the passage; throws when the database fails.
    // `dedutivo` empty: the terminal's setting is read from the database. `emGrupo`: the
    // row goes into the open group, not through the data module.
    void registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo, bool emGrupo);
    // Offers one ticket to the database. A failure is a refusal only when the database
    // still answers and the same ticket fails again; otherwise the database is away.
    SpoolRowResult tentarRegistrar(const HistoryRecord& passagem, QString* motivo);
    // Keeps the ticket until the database answers; false when not even that was possible.
    bool guardar(const HistoryRecord& passagem, const QString& erro);
    void rejeitar(const HistoryRecord& passagem, const QString& erro);
    void agendarNovaTentativa();
    // The waiting tickets into `filaPendente_`, every one with its key (the file rewritten
    // once when a line lacked one); unreadable lines are set aside.
    bool carregarPendentes();
    SpoolKey proximaChave();
    void entregarGrupoPendente();
    void grupoPendenteGravado();

    QString pasta_;
    OfflineTicketFile arquivo_;
    HistorySpool pendentes_;
    CollectedTicketMarks marcas_;
    // Completing a ticket whose import a stopped server left half done: what is already
    // written is not written again.
    bool retomada_ = false;
    OfflineTicketDatabase& banco_;
    AccessDatabase& dm_;
    EventLog& log_;
    QTimer novaTentativa_;
    QTimer proximoGrupo_;
    QList<BilheteNaFila> fila_;
    // The text of a released passage's result, read once per group.
    std::optional<QString> textoLiberado_;
    QHash<int, std::optional<TerminalColeta>> terminaisDoGrupo_;
    int gruposConfirmados_ = 0;
    // The drain of the waiting tickets: the file's rows not yet written, in order.
    std::function<DatabaseSettings()> configuracaoDrenagem_;
    bool dbAcesso_ = true;
    PendingTicketWriter escritorPendentes_;
    QList<KeyedHistoryRow> filaPendente_;
    bool drenando_ = false;
    int importadosNaDrenagem_ = 0;
    // The key of the file's last row, once known.
    std::optional<SpoolKey> ultimaChave_;
};

}  // namespace zelvar
