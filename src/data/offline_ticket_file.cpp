#include "data/offline_ticket_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/private_file.h"

namespace zelvar {

namespace {

// A waiting line is its month ("yyyymm"), ';', and the line as the month's file gets it.
constexpr int kMonthLength = 6;

QString monthOf(const QDate& day) {
    return day.toString(QStringLiteral("yyyyMM"));
}

// Where the last whole line of the open file ends (0 when it has none).
qint64 endOfLastWholeLine(QFile& f) {
    qint64 end = f.size();
    constexpr qint64 kBlock = 4096;
    while (end > 0) {
        const qint64 from = qMax<qint64>(0, end - kBlock);
        if (!f.seek(from)) return 0;
        const QByteArray block = f.read(end - from);
        const qsizetype nl = block.lastIndexOf('\n');
        if (nl >= 0) return from + nl + 1;
        end = from;
    }
    return 0;
}

// Appends whole lines to `path`, synced. A last line left without its end is cut first
// (`cut` says so). A write that fails is undone, so the file holds all of `data` or none.
bool appendWholeLines(const QString& path, const QByteArray& data, FileReaders readers,
                      QString* error, bool* cut) {
    *cut = false;
    QFile f(path);
    // Unbuffered: a refused write fails here, not at some later flush.
    if (!openCreating(f, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                      readers)) {
        *error = f.errorString();
        return false;
    }
    qint64 before = f.size();
    if (before > 0) {
        const qint64 whole = endOfLastWholeLine(f);
        if (whole != before) {
            if (!f.resize(whole)) {
                *error = f.errorString();
                return false;
            }
            *cut = true;
            before = whole;
        }
    }
    if (f.write(data) == data.size() && syncToDisk(f)) return true;
    *error = f.errorString();
    if (!f.isSequential()) f.resize(before);
    return false;
}

}  // namespace

OfflineTicketFile::OfflineTicketFile(QString folder, QString pendingPath, LogSink log)
    : folder_(std::move(folder)), pendingPath_(std::move(pendingPath)), log_(std::move(log)) {}

QString OfflineTicketFile::monthFile(const QDate& day) const {
    return QDir(folder_).filePath(monthOf(day) + QStringLiteral("Acessos.txt"));
}

bool OfflineTicketFile::hasPending() const {
    const QFileInfo info(pendingPath_);
    return info.isFile() && info.size() > 0;
}

int OfflineTicketFile::pendingCount() const {
    QFile f(pendingPath_);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int lines = 0;
    while (!f.atEnd()) {
        const QByteArray block = f.read(64 * 1024);
        if (block.isEmpty()) break;
        lines += int(block.count('\n'));
    }
    return lines;
}

QList<OfflineTicketFile::Waiting> OfflineTicketFile::loadPending(
    QList<QByteArray>* unreadable) const {
    QList<Waiting> out;
    QFile f(pendingPath_);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray all = f.readAll();
    qsizetype from = 0;
    // A last piece without its end is a write that failed: its ticket was not answered.
    for (qsizetype nl = all.indexOf('\n'); nl >= 0; from = nl + 1, nl = all.indexOf('\n', from)) {
        const QByteArray l = all.mid(from, nl + 1 - from);
        bool ok = l.size() > kMonthLength + 1 && l.at(kMonthLength) == ';';
        if (ok) QByteArray(l.left(kMonthLength)).toInt(&ok);
        if (ok)
            out.append({QString::fromLatin1(l.left(kMonthLength)), l.mid(kMonthLength + 1)});
        else if (unreadable)
            unreadable->append(l);
    }
    return out;
}

bool OfflineTicketFile::writeMonth(const QString& month, const QByteArray& lines, QString* error) {
    // The main application reads the folder and its files through the service's group.
    if (!QFileInfo(folder_).isDir() && !makeFolder(folder_, FileReaders::ServiceAndGroup)) {
        *error = QStringLiteral("não foi possível criar a pasta %1").arg(folder_);
        return false;
    }
    const QString path = QDir(folder_).filePath(month + QStringLiteral("Acessos.txt"));
    bool cut = false;
    const bool ok = appendWholeLines(path, lines, FileReaders::ServiceAndGroup, error, &cut);
    if (cut)
        log_.warning(
            QStringLiteral("Linha incompleta no fim de %1 removida antes da próxima (o bilhete "
                           "dela é gravado inteiro).")
                .arg(path));
    return ok;
}

bool OfflineTicketFile::keep(const QByteArray& lines, const QDate& day, const QString& why) {
    QByteArray waiting;
    const QByteArray prefix = monthOf(day).toLatin1() + ';';
    for (qsizetype from = 0, nl = lines.indexOf('\n'); nl >= 0;
         from = nl + 1, nl = lines.indexOf('\n', from))
        waiting += prefix + lines.mid(from, nl + 1 - from);
    QString error;
    bool cut = false;
    if (appendWholeLines(pendingPath_, waiting, FileReaders::Service, &error, &cut)) {
        if (!failing_)
            log_.warning(
                QStringLiteral("Erro ao gravar acesso offline no arquivo texto %1: não foi "
                               "possível gravar (%2); será tentado de novo. As linhas aguardam "
                               "em %3.")
                    .arg(monthFile(day), why, pendingPath_));
        failing_ = true;
        pendingFailing_ = false;
        return true;
    }
    if (!pendingFailing_)
        log_.error(
            QStringLiteral("ERRO ao gravar acesso offline no arquivo texto %1 (%2), nem em %3 "
                           "(%4); as linhas aguardam no diário.")
                .arg(monthFile(day), why, pendingPath_, error));
    pendingFailing_ = true;
    failing_ = true;
    return false;
}

bool OfflineTicketFile::append(const QByteArray& lines, const QDate& day) {
    if (lines.isEmpty()) return true;
    // Newer lines never overtake waiting ones.
    if (hasPending() && !retry())
        return keep(lines, day, QStringLiteral("há linhas anteriores aguardando"));
    QString error;
    if (!writeMonth(monthOf(day), lines, &error)) return keep(lines, day, error);
    if (failing_)
        log_(QStringLiteral("Arquivo texto de acessos offline %1 gravado novamente.")
                 .arg(monthFile(day)));
    failing_ = pendingFailing_ = false;
    return true;
}

bool OfflineTicketFile::retry() {
    if (!hasPending()) {
        failing_ = false;
        return true;
    }
    QList<QByteArray> unreadable;
    QList<Waiting> waiting = loadPending(&unreadable);
    if (!unreadable.isEmpty()) {
        QFile rejected(pendingPath_ + QStringLiteral(".rejeitados"));
        if (openCreating(rejected, QIODevice::WriteOnly | QIODevice::Append, FileReaders::Service))
            for (const QByteArray& l : unreadable) rejected.write(l);
        log_.warning(QStringLiteral("%1 linha(s) ilegível(is) de %2 movida(s) para %2.rejeitados.")
                         .arg(unreadable.size())
                         .arg(pendingPath_));
    }
    const int total = int(waiting.size());
    QString error;
    while (!waiting.isEmpty()) {
        // One write per run of lines of the same month.
        const QString month = waiting.first().month;
        QByteArray run;
        qsizetype n = 0;
        while (n < waiting.size() && waiting.at(n).month == month) run += waiting.at(n++).line;
        if (!writeMonth(month, run, &error)) break;
        waiting.remove(0, n);
    }
    if (int(waiting.size()) == total && unreadable.isEmpty()) return false;
    // What went is taken off the waiting file; a stop before this point writes it again.
    QSaveFile f(pendingPath_);
    bool saved = false;
    if (waiting.isEmpty()) {
        saved = QFile::remove(pendingPath_);
    } else if (f.open(QIODevice::WriteOnly)) {
        for (const Waiting& w : waiting) f.write(w.month.toLatin1() + ';' + w.line);
        saved = f.commit();
    }
    if (!saved) {
        log_.error(
            QStringLiteral("ERRO ao atualizar %1: as linhas já gravadas seriam gravadas de novo.")
                .arg(pendingPath_));
        return false;
    }
    if (waiting.isEmpty()) {
        log_(QStringLiteral("Arquivo texto de acessos offline gravado novamente: %1 linha(s) que "
                            "aguardavam em %2 gravada(s).")
                 .arg(total)
                 .arg(pendingPath_));
        failing_ = pendingFailing_ = false;
        return true;
    }
    return false;
}

bool OfflineTicketFile::holds(const QByteArray& line, const QDate& day) const {
    QFile f(monthFile(day));
    // A write of the same ticket whose answer was lost is among the last lines: at most a
    // group's worth of lines (of every terminal) came after it.
    if (f.open(QIODevice::ReadOnly) && !f.isSequential()) {
        f.seek(qMax<qint64>(0, f.size() - 64 * 1024));
        if (f.readAll().contains(line)) return true;
    }
    for (const Waiting& w : loadPending())
        if (w.line == line) return true;
    return false;
}

}  // namespace zelvar
