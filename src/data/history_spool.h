#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/history_record.h"

namespace zelvar {

// Where a row stands in a spool whose rows carry their identity: a batch (random, new each
// time the spool starts empty) and a sequence number rising within it. A writer that
// stores the key of the last row it committed, in the same transaction, can tell after a
// crash which rows at the head of the spool are already written.
struct SpoolKey {
    QString batch;
    qint64 seq = 0;

    bool isNull() const { return batch.isEmpty(); }
    // Whether a row of this key was written when `last` is the key of the last one written.
    bool coveredBy(const SpoolKey& last) const {
        return !isNull() && batch == last.batch && seq <= last.seq;
    }
    // "batch:seq"; empty for a null key.
    QString toText() const;
    // A null key when the text is not one.
    static SpoolKey fromText(const QString& text);
    bool operator==(const SpoolKey&) const = default;
};

struct KeyedHistoryRow {
    HistoricoPassagem row;
    SpoolKey key;  // null for a line written before rows had keys
};

// A durable local queue of history rows that the database did not take. One JSON object
// per line, appended and synced to disk before the caller goes on; a line cut short by a
// crash does not parse and is set aside, never mistaken for a row.
class HistorySpool {
  public:
    explicit HistorySpool(QString filePath);

    const QString& filePath() const { return path_; }
    // Rejected rows and unreadable lines go to this file, so nothing is thrown away.
    QString rejectedFilePath() const { return path_ + QStringLiteral(".rejeitados"); }

    bool append(const HistoricoPassagem& record, QString* error = nullptr);
    bool isEmpty() const;
    // Lines in the spool (rows, and any unreadable line), counted without parsing them.
    int lineCount() const;

    // The rows in the order they were appended; unreadable lines go to `badLines`.
    QList<HistoricoPassagem> load(QStringList* badLines = nullptr) const;
    // Atomically replaces the spool with `rows` (removes it when empty).
    bool replace(const QList<HistoricoPassagem>& rows, QString* error = nullptr);
    // The same spool with each row's key (the field "key" of its line).
    QList<KeyedHistoryRow> loadKeyed(QStringList* badLines = nullptr) const;
    bool appendKeyed(const KeyedHistoryRow& row, QString* error = nullptr);
    bool replaceKeyed(const QList<KeyedHistoryRow>& rows, QString* error = nullptr);
    // Appends a raw line to the rejected file.
    bool reject(const QString& line, QString* error = nullptr);
    // Appends a row to the rejected file, as the spool holds it.
    bool reject(const HistoricoPassagem& row, QString* error = nullptr);

  private:
    QString path_;
};

}  // namespace zelvar
