/*
 * Makes records durable without holding up the caller: `append` puts them in a memory buffer, and
 * the thread in `run` writes what has gathered with one sync and then emits `synced`. `open` comes
 * first, since it recovers earlier records, sets the numbering and starts the thread. Each record
 * has a `seq`, counted anew in each process, and a key that is stored with it. The caller reports
 * through `settledUpTo` how far records are dealt with, which lets the file start over. The mutex
 * guards the buffer and the counters.
 */
#include "data/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cerrno>
#include <cstring>

#include "common/service_metrics.h"

namespace zelvar {

namespace {

const QLatin1String kLane("lane");
const QLatin1String kKey("key");
const QLatin1String kRow("row");
const QLatin1String kTerminal("terminal");
const QLatin1String kTicket("ticket");
const QLatin1String kLine("line");
const QLatin1String kDay("day");
const QLatin1String kDisable("disable");

QString newBatch() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Must be called straight after the failing system call, as a later one may overwrite errno.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// `seq` is not written, since it has no meaning beyond this process. A ticket's raw bytes go in as
// hex and base64 because JSON text cannot hold arbitrary bytes: 01 AF becomes "01af".
QByteArray JournalRecord::toLine() const {
    QJsonObject o;
    o[kLane] = lane == JournalLane::Passage  ? QStringLiteral("P")
               : lane == JournalLane::Ticket ? QStringLiteral("T")
                                             : QStringLiteral("F");
    o[kKey] = key.toText();
    if (row) o[kRow] = row->toJson();
    if (!disableBadge.isEmpty()) o[kDisable] = disableBadge;
    if (lane == JournalLane::Ticket) {
        // Written even when 0, because fromLine refuses a ticket without a numeric terminal.
        o[kTerminal] = terminal;
        if (!ticket.isEmpty()) o[kTicket] = QString::fromLatin1(ticket.toHex());
        if (!line.isEmpty()) o[kLine] = QString::fromLatin1(line.toBase64());
        if (day.isValid()) o[kDay] = day.toString(Qt::ISODate);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalRecord> JournalRecord::fromLine(const QByteArray& line) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    JournalRecord r;
    const QString lane = o.value(kLane).toString();
    if (lane == QLatin1String("P"))
        r.lane = JournalLane::Passage;
    else if (lane == QLatin1String("T"))
        r.lane = JournalLane::Ticket;
    else if (lane == QLatin1String("F"))
        r.lane = JournalLane::FileMark;
    else
        return std::nullopt;
    r.key = SpoolKey::fromText(o.value(kKey).toString());
    // Without a key the record could not be compared with what is already written, so the line is
    // refused.
    if (r.key.isNull()) return std::nullopt;
    if (o.contains(kRow)) {
        r.row = HistoricoPassagem::fromJson(o.value(kRow).toObject());
        // A row that is present but incomplete spoils the whole record; keeping the rest would
        // silently lose the passage.
        if (!r.row) return std::nullopt;
    }
    r.disableBadge = o.value(kDisable).toString();
    // A passage must carry a row, a disableBadge or both; otherwise it holds nothing to act on.
    if (r.lane == JournalLane::Passage && !r.row && r.disableBadge.isEmpty()) return std::nullopt;
    if (r.lane == JournalLane::Ticket) {
        // Tells a missing terminal from terminal 0, which toInt alone would not.
        if (!o.value(kTerminal).isDouble()) return std::nullopt;
        r.terminal = o.value(kTerminal).toInt();
        r.ticket = QByteArray::fromHex(o.value(kTicket).toString().toLatin1());
        r.line = QByteArray::fromBase64(o.value(kLine).toString().toLatin1());
        r.day = QDate::fromString(o.value(kDay).toString(), Qt::ISODate);
    }
    return r;
}

Journal::Journal(QString path, LogSink log, QObject* parent)
    : QThread(parent), path_(std::move(path)), log_(std::move(log)), batch_(newBatch()) {}

Journal::~Journal() {
    // The thread uses `fd_`, so it has to end before the descriptor is closed.
    stop();
    if (fd_ >= 0) ::close(fd_);
}

bool Journal::open(QList<JournalRecord>* left, QString* error) {
    QByteArray content;
    {
        QFile f(path_);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                if (error) *error = f.errorString();
                return false;
            }
            content = f.readAll();
        }
    }
    // A line without its end was being written when the process died: it was never
    // synced, so nobody was told it was kept. It goes, so the next line starts clean.
    qint64 keep = content.lastIndexOf('\n') + 1;
    if (keep < content.size()) reject(content.mid(keep));
    content.truncate(keep);

    QString lastBatch;
    qint64 lastSeq = 0;
    int bad = 0;
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        std::optional<JournalRecord> r = JournalRecord::fromLine(line);
        if (!r) {
            reject(line);
            ++bad;
            continue;
        }
        // Numbers follow the order in the file; blank and unreadable lines take none.
        r->seq = ++lastSeq_;
        // A file mark repeats a ticket's key: the keys go on from the records'.
        if (r->lane != JournalLane::FileMark) {
            lastBatch = r->key.batch;
            lastSeq = r->key.seq;
        }
        if (left) left->append(std::move(*r));
    }
    if (bad > 0 && log_)
        log_.write(QtWarningMsg,
                   QStringLiteral("%1 linha(s) ilegível(is) do diário %2 movida(s) para %3.")
                       .arg(bad)
                       .arg(path_, rejectedPath()));
    // What was read is already on disk, but the caller has yet to report any of it as settled.
    durableSeq_ = lastSeq_;
    settledSeq_ = 0;
    // Keys continue the batch found in the file: after a last key ending in 41 the next is 42, so
    // a stored mark at 41 does not cover the new record.
    if (!lastBatch.isEmpty()) {
        batch_ = lastBatch;
        nextKeySeq_ = lastSeq + 1;
    }

    // Passages name people: the journal is the service's alone.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (error) *error = systemError();
        return false;
    }
    // The file is not opened in append mode, so the position must be set by hand after the tail is
    // cut off.
    if (::ftruncate(fd_, keep) != 0 || ::lseek(fd_, keep, SEEK_SET) < 0) {
        if (error) *error = systemError();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // This is the length up to the last complete record, and the point to which a failed write is
    // cut back. It must be set before the thread starts.
    fileBytes_ = keep;
    start();
    return true;
}

// On return the record is only in memory; it is durable once durableSeq() reaches the returned
// number. The caller's record receives its `seq`, and a new key if it had none, while a key
// already set is kept.
quint64 Journal::append(JournalRecord& record) {
    QMutexLocker lock(&mutex_);
    if (record.key.isNull()) record.key = SpoolKey{batch_, nextKeySeq_++};
    record.seq = ++lastSeq_;
    buffered_ += record.toLine();
    // Set under the same lock as the buffer, so it names the last record the buffer contains.
    bufferedSeq_ = record.seq;
    changed_.wakeAll();
    return record.seq;
}

quint64 Journal::durableSeq() const {
    QMutexLocker lock(&mutex_);
    return durableSeq_;
}

quint64 Journal::lastSeq() const {
    QMutexLocker lock(&mutex_);
    return lastSeq_;
}

bool Journal::failing() const {
    QMutexLocker lock(&mutex_);
    return failing_;
}

bool Journal::waitDurable(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex_);
    // A thread that has ended can make no more progress, so waiting stops there too. The result is
    // worked out afresh after the loop, whatever ended it.
    while (durableSeq_ < lastSeq_ && isRunning())
        if (!durable_.wait(&mutex_, deadline)) break;
    return durableSeq_ >= lastSeq_;
}

void Journal::settledUpTo(quint64 seq) {
    QMutexLocker lock(&mutex_);
    // The mark only moves forward; a late report of a lower number changes nothing.
    if (seq <= settledSeq_) return;
    settledSeq_ = seq;
    changed_.wakeAll();
}

bool Journal::reject(const QByteArray& line, QString* error) {
    QFile f(rejectedPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) *error = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray data = line;
    if (!data.endsWith('\n')) data += '\n';
    // flush() hands Qt's buffer to the system and fdatasync() takes it to the disk; the sync alone
    // would miss data still buffered here.
    if (f.write(data) != data.size() || !f.flush() || ::fdatasync(f.handle()) != 0) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

void Journal::stop(int timeoutMs) {
    if (!isRunning()) return;
    // The time limit covers this wait only; the one for the thread's end below has none.
    waitDurable(timeoutMs);
    {
        QMutexLocker lock(&mutex_);
        // Everything it holds is where it belongs: a stopped server leaves no record that
        // another database (one restored or replaced meanwhile) would take for new.
        if (buffered_.isEmpty() && settledSeq_ >= lastSeq_ && fileBytes_ > 0) resetFile();
        stopping_ = true;
    }
    changed_.wakeAll();
    wait();
}

// Runs without the mutex, so `append` is not held up by a slow disk. On failure it fills `error`,
// which must not be null.
bool Journal::writeAndSync(const QByteArray& data, QString* error) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
        // A signal interrupted the call before anything was written, so it is simply tried again.
        // A short write goes round the loop for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? systemError() : QStringLiteral("nada foi escrito");
            break;
        }
        done += n;
    }
    if (done == data.size() && ::fdatasync(fd_) == 0) return true;
    // With all bytes written, the failure was in the sync and errno still holds its reason; a
    // write failure has already set its text.
    if (done == data.size()) *error = systemError();
    // Whatever part reached the file is cut off again, so a retry never glues half a
    // record to the next.
    if (::ftruncate(fd_, fileBytes_) != 0 || ::lseek(fd_, fileBytes_, SEEK_SET) < 0)
        *error += QStringLiteral("; ao desfazer: ") + systemError();
    return false;
}

void Journal::resetFile() {
    // Called with the mutex held, only when every record written is in the database and
    // nothing waits: the file starts over, and the records from now on carry a new batch,
    // so the database's marks of the old one cover none of them.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0 || ::fdatasync(fd_) != 0) return;
    fileBytes_ = 0;
    batch_ = newBatch();
    // Key numbers restart because the batch is new, whereas `lastSeq_` goes on, so numbers already
    // given to callers keep their order.
    nextKeySeq_ = 1;
}

void Journal::run() {
    for (;;) {
        QByteArray data;
        quint64 upTo = 0;
        {
            QMutexLocker lock(&mutex_);
            // Sleeps until there is something to write, a stop is asked for, or everything is
            // settled and the file has outgrown kResetBytes.
            while (!stopping_ && buffered_.isEmpty() &&
                   !(settledSeq_ >= lastSeq_ && fileBytes_ > kResetBytes))
                changed_.wait(&mutex_);
            // The buffer is looked at before the stop flag, so records accepted before a stop
            // still get a write attempt.
            if (buffered_.isEmpty()) {
                if (stopping_) break;
                resetFile();
                continue;
            }
            // Takes the whole buffer at once, so records that arrive during one sync share the
            // next. `upTo` is read under the same lock and matches exactly this data.
            data = std::exchange(buffered_, {});
            upTo = bufferedSeq_;
        }
        QString why;
        const qint64 antes = ServiceMetrics::nowNs();
        const bool ok = writeAndSync(data, &why);
        if (ok)
            serviceMetrics().recordJournalSync((ServiceMetrics::nowNs() - antes) / 1000,
                                               int(data.count('\n')));
        QMutexLocker lock(&mutex_);
        if (ok) {
            fileBytes_ += data.size();
            durableSeq_ = upTo;
            // Only the change from failing to working is logged, not every write. The message is
            // queued to the thread this object lives in, and the failure count is copied because
            // it is cleared just below.
            if (std::exchange(failing_, false) && log_)
                QMetaObject::invokeMethod(
                    this,
                    [this, n = failures_] {
                        log_.write(QtInfoMsg,
                                   QStringLiteral("Diário %1 gravado novamente (após %2 falha(s)).")
                                       .arg(path_)
                                       .arg(n));
                    },
                    Qt::QueuedConnection);
            failures_ = 0;
            durable_.wakeAll();
            // The mutex is released first, since a directly connected slot calling durableSeq()
            // would otherwise deadlock.
            lock.unlock();
            emit synced();
            continue;
        }
        // Goes back in front of whatever arrived meanwhile: failed records 1 and 2 with a new 3
        // give 1, 2, 3. `bufferedSeq_` already names the last of them.
        buffered_.prepend(data);
        ++failures_;
        if (!std::exchange(failing_, true) && log_)
            QMetaObject::invokeMethod(
                this,
                [this, why] {
                    log_.write(
                        QtCriticalMsg,
                        QStringLiteral("Não foi possível gravar o diário %1 (%2); os registros "
                                       "ficam na memória e são gravados no banco de dados; "
                                       "nova tentativa a cada %3 s.")
                            .arg(path_, why)
                            .arg(kRetryMs / 1000));
                },
                Qt::QueuedConnection);
        // One failed attempt ends a stopping thread; retrying without end would keep stop()
        // waiting.
        if (stopping_) break;
        // The delay is an upper limit: a new record, a settled report or a stop wakes the thread
        // sooner.
        changed_.wait(&mutex_, kRetryMs);
    }
}

}  // namespace zelvar
