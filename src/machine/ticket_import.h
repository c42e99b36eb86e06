#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "data/history_record.h"
#include "data/history_spool.h"
#include "data/spool_drain.h"
#include "machine/collected_ticket_marks.h"

namespace zelvar {

class AccessDatabase;
class EventLog;
class OfflineTicketDatabase;
class TVexa;

// Imports the tickets terminals stored while offline. Every ticket gets a line in the
// monthly file of the offline folder; a released passage of a known person becomes a
// history row. A ticket the terminal has handed over is never lost: while the database
// does not answer it waits in a durable file and is imported, in arrival order, once the
// database answers again (retried on a timer, and before every new ticket).
class ImportadorBilhetes final : public QObject {
    Q_OBJECT
  public:
    // `pastaAcessos`: the offline folder (created when missing); `arquivoPendentes`: the
    // file of tickets waiting for the database. The others are not owned.
    ImportadorBilhetes(QString pastaAcessos, QString arquivoPendentes, OfflineTicketDatabase& banco,
                       AccessDatabase& dm, EventLog& log, QObject* parent = nullptr);

    // What became of a stored ticket, and so whether the terminal may be told to let it go.
    enum class Resultado {
        Guardado,     // imported, waiting durably for the database, or set aside: answer it
        JaImportado,  // the terminal sent again a ticket already taken: answer it only
        NaoGuardado,  // nowhere durable to keep it: leave it on the terminal
    };

    // Imports the terminal's collected ticket (BilheteColetado), whose bytes as received are
    // `bytes`. `podeSerReenvio`: the first stored ticket of a connection, which the terminal
    // may be sending again; when its bytes are those of the last ticket taken from that
    // terminal it is not imported again. Never throws: failures go to the event log.
    Resultado ImportaBilhete(const TVexa& vexa, const QByteArray& bytes = {},
                             bool podeSerReenvio = false);

    // Imports the tickets waiting for the database, oldest first, while it answers.
    // Returns how many were imported.
    int reimportarPendentes();
    bool temPendentes() const { return !pendentes_.isEmpty(); }
    const HistorySpool& pendentes() const { return pendentes_; }

    const QString& pastaAcessos() const { return pasta_; }
    // The monthly file written now.
    QString arquivoDoMes() const;

    // How often waiting tickets are retried.
    static constexpr int kIntervaloNovaTentativaMs = 5000;

  private:
    Resultado importar(const TVexa& vexa);
    void marcar(int terminal, const QByteArray& marca);
    void gravarLinha(const QByteArray& linha);
    // Resolves the person and writes the passage; throws when the database fails.
    // `dedutivo` empty: the terminal's setting is read from the database.
    void registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo);
    // Offers one ticket to the database. A failure is a refusal only when the database
    // still answers and the same ticket fails again; otherwise the database is away.
    SpoolRowResult tentarRegistrar(const HistoryRecord& passagem, QString* motivo);
    // Keeps the ticket until the database answers; false when not even that was possible.
    bool guardar(const HistoryRecord& passagem, const QString& erro);
    void rejeitar(const HistoryRecord& passagem, const QString& erro);
    void agendarNovaTentativa();

    QString pasta_;
    HistorySpool pendentes_;
    CollectedTicketMarks marcas_;
    // Completing a ticket whose import a stopped server left half done: what is already
    // written is not written again.
    bool retomada_ = false;
    OfflineTicketDatabase& banco_;
    AccessDatabase& dm_;
    EventLog& log_;
    QTimer novaTentativa_;
};

}  // namespace zelvar
