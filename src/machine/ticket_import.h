#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "data/history_record.h"
#include "data/offline_ticket_database.h"
#include "data/ticket_file_writer.h"
#include "machine/collected_ticket_marks.h"
#include "machine/stored_ticket_import.h"

namespace zelvar {

class AccessDatabase;
class EventLog;
class OfflineTicketDatabase;
class TVexa;

// The import rules of one released ticket: the terminal's direction settings, the person
// of the badge, the meal, the deductive direction, the repeat check. Empty when the
// ticket makes no history row (a badge of nobody, a passage already recorded). `lido`,
// when given, is the terminal's row already read. A function of the database and the
// ticket alone, so that it runs on whichever thread owns `banco`.
std::optional<HistoricoPassagem> PassagemDoBilhete(
    OfflineTicketDatabase& banco, const HistoricoPassagem& passagem, std::optional<bool> dedutivo,
    bool conferirRepetido, const std::optional<TerminalColeta>* lido, const QString& textoLiberado);
// A ticket that waited for the database, imported on `banco` (a group open): its row, if
// it makes one, is written in that group. Throws when the database fails.
void ImportarBilhetePendente(OfflineTicketDatabase& banco, const HistoricoPassagem& passagem,
                             bool bloquearRepetidos, const QString& textoLiberado);

// Imports the tickets terminals stored while offline. Every ticket gets a line in the
// monthly file of the offline folder; a released passage of a known person becomes a
// history row. A ticket is acknowledged once it is durable: its line in the monthly file
// (or waiting for it) and its record synced in the data module's journal, which writes it
// to the database off the event loop, in order and exactly once, when the database
// answers.
class ImportadorBilhetes final : public QObject, public StoredTicketImport {
    Q_OBJECT
  public:
    // `pastaAcessos`: the offline folder (created when missing); `pastaEstado`: the home,
    // where "AcessosPendentes.txt" keeps the lines waiting for the monthly file. The
    // others are not owned.
    ImportadorBilhetes(QString pastaAcessos, QString pastaEstado, OfflineTicketDatabase& banco,
                       AccessDatabase& dm, EventLog& log, QObject* parent = nullptr);
    ~ImportadorBilhetes() override;

    // What became of a stored ticket, and so whether the terminal may be told to let it go.
    enum class Resultado {
        Guardado,     // durable (journalled, or a ticket without a row set down): answer it
        JaImportado,  // the terminal sent again a ticket already taken: answer it only
        NaoGuardado,  // nowhere durable to keep it: leave it on the terminal
    };

    using Conclusao = std::function<void(Resultado)>;

    // Queues the terminal's collected ticket (BilheteColetado), whose bytes as received
    // are `bytes`, for the next group: the tickets that arrive together (one turn of the
    // event loop, at most kMaxGrupo) have their lines written at once and are journalled
    // together; `concluir` learns what became of each only once it is durable, so a
    // terminal is answered only for what is kept. `podeSerReenvio`: the first stored
    // ticket of a connection, which the terminal may be sending again; when it is the
    // last ticket taken from that terminal it is not taken again. Never throws: failures
    // go to the event log. `concluir` is not called when the importer goes away first:
    // the terminal keeps the ticket.
    void ColetaBilhete(const TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                       Conclusao concluir);
    // The event intake's hand-over: the ticket is queued as above and the terminal answered
    // once it is kept (never at once).
    bool importaBilhete(TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                        std::function<void()> guardado) override;
    // Writes the queued tickets now (the event loop does it after each turn).
    void gravarGrupo();

    // Tickets taken at once at most.
    static constexpr int kMaxGrupo = 256;

    const QString& pastaAcessos() const { return pasta_; }
    // The monthly file written now.
    QString arquivoDoMes() const;
    // Its writer: the lines waiting because it could not be written (a full disk, an
    // unusable folder), retried by itself.
    TicketFileWriter& arquivo() { return arquivo_; }
    const TicketFileWriter& arquivo() const { return arquivo_; }

    // Tries the lines waiting for the monthly file again now, and waits for them.
    void novaTentativa();

  private:
    // A ticket between its arrival and its group, prepared from the terminal's record when
    // it arrived.
    struct BilheteNaFila {
        int terminal = 0;
        QByteArray bytes;
        bool podeSerReenvio = false;
        QByteArray linha;                           // its line of the monthly file
        std::optional<HistoricoPassagem> passagem;  // its history row, before the database
        QString aviso;                              // why it has no row although released
        bool linhaEscrita = false;
        bool reconhecido = false;  // sent again and already taken
        Conclusao concluir;
    };

    BilheteNaFila preparar(const TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio);
    // Whether the ticket is the last one taken from its terminal.
    bool jaColetado(const BilheteNaFila& b);

    QString pasta_;
    TicketFileWriter arquivo_;
    // Marks an older server kept on disk while the database was away; read, never written
    // again but to clear a terminal's once a newer ticket of it is journalled.
    CollectedTicketMarks marcas_;
    OfflineTicketDatabase& banco_;
    AccessDatabase& dm_;
    EventLog& log_;
    QTimer proximoGrupo_;
    QList<BilheteNaFila> fila_;
    // Read by the journal's writer on its thread when it imports a ticket.
    std::shared_ptr<std::atomic<bool>> bloquearRepetidos_;
};

}  // namespace zelvar
