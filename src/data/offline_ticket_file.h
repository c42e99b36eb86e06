#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>

#include "common/log_line.h"

namespace zelvar {

// The monthly file of stored tickets ("<yyyymm>Acessos.txt" in the offline folder), written
// so that it never loses a line and never glues two together. A line is durable once it is
// synced in its month's file or, while that file cannot be written (a full disk, a folder
// that is not one, no permission), synced in the waiting file beside the other spools,
// from which it is written later, in order, before any newer line. A write that fails
// leaves nothing of itself behind; a line left without its end (a stop in the middle of a
// write) is cut before the next one is appended: its ticket was not answered yet and comes
// again whole.
class OfflineTicketFile {
  public:
    using LogSink = ::zelvar::LogSink;

    // `folder`: the offline folder (created when missing); `pendingPath`: the file of lines
    // waiting for it.
    OfflineTicketFile(QString folder, QString pendingPath, LogSink log);

    // Appends `lines` (whole lines, each ended by CR LF) of tickets collected on `day` to
    // that month's file, after every line still waiting. True once they are durable; false
    // when neither file took them (nothing of them is kept then).
    bool append(const QByteArray& lines, const QDate& day);
    // Writes the waiting lines to their months' files, oldest first; true when none waits.
    bool retry();

    bool hasPending() const;
    // Lines waiting, counted without reading them.
    int pendingCount() const;
    // The month's file has refused a write and has not taken every waiting line since.
    bool failing() const { return failing_ || hasPending(); }
    // Whether `line` is already kept: among the last lines of its month's file (a write of
    // the same ticket whose answer was lost), or waiting.
    bool holds(const QByteArray& line, const QDate& day) const;

    QString monthFile(const QDate& day) const;
    const QString& folder() const { return folder_; }
    const QString& pendingPath() const { return pendingPath_; }

  private:
    struct Waiting {
        QString month;  // yyyymm
        QByteArray line;
    };
    QList<Waiting> loadPending(QList<QByteArray>* unreadable = nullptr) const;
    bool writeMonth(const QString& month, const QByteArray& lines, QString* error);
    bool keep(const QByteArray& lines, const QDate& day, const QString& why);

    QString folder_;
    QString pendingPath_;
    LogSink log_;
    bool failing_ = false;         // an episode of the month file refusing writes
    bool pendingFailing_ = false;  // an episode of the waiting file refusing them too
};

}  // namespace zelvar
