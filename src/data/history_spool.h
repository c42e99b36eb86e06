#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/history_record.h"

namespace zelvar {

// A durable local queue of history rows that the database did not take. One JSON object
// per line, appended and synced to disk before the caller goes on; a line cut short by a
// crash does not parse and is set aside, never mistaken for a row.
class HistorySpool {
  public:
    explicit HistorySpool(QString filePath);

    const QString& filePath() const { return path_; }
    // Rejected rows and unreadable lines go to this file, so nothing is thrown away.
    QString rejectedFilePath() const { return path_ + QStringLiteral(".rejeitados"); }

    bool append(const HistoryRecord& record, QString* error = nullptr);
    bool isEmpty() const;
    // Lines in the spool (rows, and any unreadable line), counted without parsing them.
    int lineCount() const;

    // The rows in the order they were appended; unreadable lines go to `badLines`.
    QList<HistoryRecord> load(QStringList* badLines = nullptr) const;
    // Atomically replaces the spool with `rows` (removes it when empty).
    bool replace(const QList<HistoryRecord>& rows, QString* error = nullptr);
    // Appends a raw line to the rejected file.
    bool reject(const QString& line, QString* error = nullptr);
    // Appends a row to the rejected file, as the spool holds it.
    bool reject(const HistoryRecord& row, QString* error = nullptr);

  private:
    QString path_;
};

}  // namespace zelvar
