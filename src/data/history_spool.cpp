/*
 * Keeps history rows in a text file, one JSON object per line, until the caller has dealt with
 * them. Additions go through `appendLine`, which syncs before reporting success, and rewrites go
 * through `replaceWith`, which swaps the whole file. Loading sorts lines into rows and unreadable
 * text, and the caller can pass either to `reject`, which appends to a second file. Rows with and
 * without keys share the format and differ by one field.
 */
#include "data/history_spool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "common/private_file.h"

namespace zelvar {

namespace {

const QLatin1String kKeyField("key");

QByteArray lineFor(const HistoricoPassagem& r, const SpoolKey& key = {}) {
    QJsonObject o = r.toJson();
    if (!key.isNull()) o[kKeyField] = key.toText();
    // Compact JSON escapes line breaks inside strings, so the one added here is the only one and a
    // row stays on one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

bool replaceWith(const QString& path, const QByteArray& content, QString* error) {
    // An empty spool is a missing file, so there is nothing to write; a file already gone counts
    // as success.
    if (content.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path)) return true;
        if (error) *error = QStringLiteral("não foi possível remover %1").arg(path);
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    createIfMissing(path, FileReaders::Service);
    // QSaveFile writes to a temporary file and renames it on commit, so a crash leaves either the
    // old spool or the new one, never a mixture.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    // The result is not tested here because QSaveFile remembers a write error and then makes
    // commit() fail, with the old file still in place.
    f.write(content);
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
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
        // If the file ends in a half-written `{"cracha":"12`, the added line break confines the
        // damage to that line and the new row still parses.
        if (f.seek(f.size() - 1) && f.getChar(&last) && last != '\n') data.append('\n');
    }
    data.append(line);
    // Success is reported only after the sync, since callers rely on the row surviving a crash
    // from then on.
    if (f.write(data) != data.size() || !syncToDisk(f)) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace

HistorySpool::HistorySpool(QString filePath) : path_(std::move(filePath)) {}

bool HistorySpool::append(const HistoricoPassagem& record, QString* error) {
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
        // A read error also gives an empty block; without this exit the loop would not end.
        if (bloco.isEmpty()) break;
        linhas += int(bloco.count('\n'));
        // The last block read decides: "a\nb\nc" has two line ends and an open rest, so it counts
        // as 3 lines.
        restoSemFim = !bloco.endsWith('\n');
    }
    // A last line cut short by a crash still counts.
    return linhas + (restoSemFim ? 1 : 0);
}

QString SpoolKey::toText() const {
    return isNull() ? QString() : batch + QLatin1Char(':') + QString::number(seq);
}

SpoolKey SpoolKey::fromText(const QString& text) {
    // The last colon separates the parts, so a batch may contain colons itself: "a:b:7" gives
    // batch "a:b" and seq 7. A missing colon or an empty batch gives a null key.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return {};
    bool ok = false;
    const qint64 seq = text.mid(colon + 1).toLongLong(&ok);
    if (!ok || seq <= 0) return {};
    return SpoolKey{text.left(colon), seq};
}

QList<KeyedHistoryRow> HistorySpool::loadKeyed(QStringList* badLines) const {
    QList<KeyedHistoryRow> rows;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return rows;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        QJsonParseError err{};
        const auto doc = QJsonDocument::fromJson(line, &err);
        std::optional<HistoricoPassagem> r;
        if (err.error == QJsonParseError::NoError && doc.isObject())
            r = HistoricoPassagem::fromJson(doc.object());
        // A missing or malformed key does not make the row bad; it is kept with a null key.
        if (r)
            rows.append({*r, SpoolKey::fromText(doc.object().value(kKeyField).toString())});
        else if (badLines)
            badLines->append(QString::fromUtf8(line));
    }
    return rows;
}

QList<HistoricoPassagem> HistorySpool::load(QStringList* badLines) const {
    QList<HistoricoPassagem> rows;
    for (KeyedHistoryRow& k : loadKeyed(badLines)) rows.append(std::move(k.row));
    return rows;
}

bool HistorySpool::appendKeyed(const KeyedHistoryRow& row, QString* error) {
    return appendLine(path_, lineFor(row.row, row.key), error);
}

bool HistorySpool::replace(const QList<HistoricoPassagem>& rows, QString* error) {
    QByteArray content;
    // No key is passed, so the rewritten lines carry none. Rows that must keep their identity go
    // through loadKeyed and replaceKeyed.
    for (const auto& r : rows) content += lineFor(r);
    return replaceWith(path_, content, error);
}

bool HistorySpool::replaceKeyed(const QList<KeyedHistoryRow>& rows, QString* error) {
    QByteArray content;
    for (const auto& r : rows) content += lineFor(r.row, r.key);
    return replaceWith(path_, content, error);
}

bool HistorySpool::reject(const QString& line, QString* error) {
    return appendLine(rejectedFilePath(), line.toUtf8() + '\n', error);
}

bool HistorySpool::reject(const HistoricoPassagem& row, QString* error) {
    return appendLine(rejectedFilePath(), lineFor(row), error);
}

}  // namespace zelvar
