/*
 * Keeps one small file per terminal with the bytes of its last ticket, behind a memory cache that
 * is filled on first use and updated only after a successful write.
 */
#include "machine/collected_ticket_marks.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zelvar {

CollectedTicketMarks::CollectedTicketMarks(QString folder) : folder_(std::move(folder)) {}

QString CollectedTicketMarks::pathOf(int terminal) const {
    return QDir(folder_).filePath(QStringLiteral("terminal-%1.bin").arg(terminal));
}

QByteArray CollectedTicketMarks::last(int terminal) {
    const auto it = cache_.constFind(terminal);
    if (it != cache_.constEnd()) return *it;
    QFile f(pathOf(terminal));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // A missing or unreadable file is cached as empty too, so the disk is not tried again on each
    // call.
    cache_.insert(terminal, bytes);
    return bytes;
}

bool CollectedTicketMarks::remember(int terminal, const QByteArray& bytes, QString* error) {
    // Unchanged bytes cost no disk write.
    if (last(terminal) == bytes) return true;
    QString why;
    if (!QDir().mkpath(folder_)) {
        why = QStringLiteral("não foi possível criar a pasta %1").arg(folder_);
    } else {
        // QSaveFile syncs the new file to disk before it takes the old one's place.
        QSaveFile f(pathOf(terminal));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            why = f.errorString();
    }
    if (!why.isEmpty()) {
        // After a failure the cached value is dropped, so the next last reads what the disk really
        // holds.
        cache_.remove(terminal);
        if (error) *error = why;
        return false;
    }
    cache_.insert(terminal, bytes);
    return true;
}

}  // namespace zelvar
