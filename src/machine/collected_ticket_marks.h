#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zelvar {

// The last stored ticket taken from each terminal, kept on disk. A terminal lets a stored
// ticket go only when the acknowledgement reaches it; when the connection or the server
// goes down in between, the next connection starts with that very ticket again. Comparing
// the first ticket of a connection with the mark recognises it, so it is acknowledged
// without being imported twice.
class CollectedTicketMarks {
  public:
    explicit CollectedTicketMarks(QString folder);

    // The bytes of the last ticket taken from the terminal; empty when none.
    QByteArray last(int terminal);
    // Records `bytes` as the terminal's last ticket, durably (written, synced, renamed).
    // False, with `error`, when the disk refused.
    bool remember(int terminal, const QByteArray& bytes, QString* error = nullptr);

    const QString& folder() const { return folder_; }

  private:
    QString pathOf(int terminal) const;

    QString folder_;
    QHash<int, QByteArray> cache_;
};

}  // namespace zelvar
