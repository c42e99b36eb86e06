#include "data/history_spool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "common/private_file.h"

namespace zelvar {

namespace {

QByteArray lineFor(const HistoryRecord& r) {
    return QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

// Appends `line` on a line of its own, even after a previous write cut short.
bool appendLine(const QString& path, const QByteArray& line, QString* error) {
    QFile f(path);
    // Passages name people: the spool is the service's alone.
    if (!openCreating(f, QIODevice::ReadWrite | QIODevice::Append, FileReaders::Service)) {
        if (error) *error = f.errorString();
        return false;
    }
    QByteArray data;
    if (f.size() > 0) {
        char last = 0;
        if (f.seek(f.size() - 1) && f.getChar(&last) && last != '\n') data.append('\n');
    }
    data.append(line);
    if (f.write(data) != data.size() || !syncToDisk(f)) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace

HistorySpool::HistorySpool(QString filePath) : path_(std::move(filePath)) {}

bool HistorySpool::append(const HistoryRecord& record, QString* error) {
    return appendLine(path_, lineFor(record), error);
}

bool HistorySpool::isEmpty() const {
    const QFileInfo info(path_);
    return !info.exists() || info.size() == 0;
}

int HistorySpool::lineCount() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int linhas = 0;
    bool restoSemFim = false;
    while (!f.atEnd()) {
        const QByteArray bloco = f.read(64 * 1024);
        if (bloco.isEmpty()) break;
        linhas += int(bloco.count('\n'));
        restoSemFim = !bloco.endsWith('\n');
    }
    // A last line cut short by a crash still counts.
    return linhas + (restoSemFim ? 1 : 0);
}

QList<HistoryRecord> HistorySpool::load(QStringList* badLines) const {
    QList<HistoryRecord> rows;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return rows;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        QJsonParseError err{};
        const auto doc = QJsonDocument::fromJson(line, &err);
        std::optional<HistoryRecord> r;
        if (err.error == QJsonParseError::NoError && doc.isObject())
            r = HistoryRecord::fromJson(doc.object());
        if (r)
            rows.append(*r);
        else if (badLines)
            badLines->append(QString::fromUtf8(line));
    }
    return rows;
}

bool HistorySpool::replace(const QList<HistoryRecord>& rows, QString* error) {
    if (rows.isEmpty()) {
        if (!QFile::exists(path_) || QFile::remove(path_)) return true;
        if (error) *error = QStringLiteral("não foi possível remover %1").arg(path_);
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    createIfMissing(path_, FileReaders::Service);
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    for (const auto& r : rows) f.write(lineFor(r));
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool HistorySpool::reject(const QString& line, QString* error) {
    return appendLine(rejectedFilePath(), line.toUtf8() + '\n', error);
}

bool HistorySpool::reject(const HistoryRecord& row, QString* error) {
    return appendLine(rejectedFilePath(), lineFor(row), error);
}

}  // namespace zelvar
