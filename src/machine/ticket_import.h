#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "data/history_record.h"
#include "data/history_spool.h"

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

    // Imports the terminal's collected ticket (BilheteColetado). Never throws: failures
    // go to the event log.
    void ImportaBilhete(const TVexa& vexa);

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
    void gravarLinha(const QByteArray& linha);
    // Resolves the person and writes the passage; throws when the database fails.
    // `dedutivo` empty: the terminal's setting is read from the database.
    void registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo);
    void guardarOuRejeitar(const HistoryRecord& passagem, const QString& erro);
    void agendarNovaTentativa();

    QString pasta_;
    HistorySpool pendentes_;
    OfflineTicketDatabase& banco_;
    AccessDatabase& dm_;
    EventLog& log_;
    QTimer novaTentativa_;
};

}  // namespace zelvar
