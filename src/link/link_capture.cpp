/*
 * Writes the wire frames of the terminals a filter picks to pcap files, with at most one open file
 * per terminal. record() opens a file only when a frame arrives, and moves to a new one through
 * openNext() when the size limit would be passed; openNext() also deletes the terminal's oldest
 * files. A failure goes to stop(), which silences that terminal alone until configure() is called
 * again.
 */
#include "link/link_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <chrono>

#include "link/link_log.h"

namespace zelvar {

namespace {

constexpr int kGlobalHeaderSize = 24;
constexpr int kRecordHeaderSize = 16;
// Larger than the largest sealed frame with its pseudo-header: nothing is ever cut.
constexpr quint32 kSnapLength = 262144;

void putLe32(char* at, quint32 v) {
    qToLittleEndian(v, at);
}

// Bytes 8 to 15 stay zero from the fill. The fields are little-endian on every machine, and
// readers learn the byte order from the first four bytes.
QByteArray globalHeader() {
    QByteArray h(kGlobalHeaderSize, '\0');
    putLe32(h.data(), 0xa1b2c3d4);  // microsecond time stamps
    qToLittleEndian(quint16(2), h.data() + 4);
    qToLittleEndian(quint16(4), h.data() + 6);
    putLe32(h.data() + 16, kSnapLength);
    putLe32(h.data() + 20, kCaptureLinkType);
    return h;
}

QString mib(qint64 bytes) {
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024));
}

}  // namespace

LinkCapture::LinkCapture() = default;
LinkCapture::~LinkCapture() {
    closeAll();
}

void LinkCapture::configure(const QString& directory, const LinkTraceFilter& filter,
                            qint64 maxFileBytes) {
    directory_ = directory;
    filter_ = filter;
    on_ = !filter.isEmpty() && !directory.isEmpty();
    maxFileBytes_ = maxFileBytes;
    // A terminal still covered keeps its open file, so a changed folder takes effect at its next
    // file. One no longer covered is forgotten with its list of kept files; the files stay on
    // disk, and openNext() finds them again in the same folder.
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        if (covers(it->first)) {
            it->second.stopped = false;
            ++it;
        } else {
            if (it->second.file) it->second.file->close();
            it = terminals_.erase(it);
        }
    }
}

void LinkCapture::record(FrameDirection direction, int numero, const QByteArray& wire) {
    if (!covers(numero)) return;
    Terminal& t = terminals_[numero];
    if (t.stopped) return;
    const qint64 length = kCapturePseudoHeaderSize + wire.size();
    const qint64 needed = kRecordHeaderSize + length;
    // A file holding only its header takes the next record whatever its size, so a low limit
    // cannot leave empty files behind. With a limit of 1000, size 950 and 100 needed start a new
    // file; size 24 and 2000 needed do not.
    if (t.file && t.size > kGlobalHeaderSize && t.size + needed > maxFileBytes_) {
        const QString full = t.file->fileName();
        t.file->close();
        t.file.reset();
        if (!openNext(numero, t)) return;
        qCInfo(lcLink).noquote() << QStringLiteral("Captura do Vexa %1: %2 cheio (%3); segue em %4")
                                        .arg(numero)
                                        .arg(full, mib(maxFileBytes_), t.file->fileName());
    } else if (!t.file) {
        if (!openNext(numero, t)) return;
        qCInfo(lcLink).noquote() << QStringLiteral("Captura dos quadros do Vexa %1 em %2")
                                        .arg(numero)
                                        .arg(t.file->fileName());
    }

    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char header[kRecordHeaderSize + kCapturePseudoHeaderSize];
    putLe32(header, quint32(now / 1'000'000));
    putLe32(header + 4, quint32(now % 1'000'000));
    putLe32(header + 8, quint32(length));
    putLe32(header + 12, quint32(length));
    // The pseudo-header: one direction byte, then the terminal number in big-endian, unlike the
    // little-endian record header before it.
    header[16] = direction == FrameDirection::ToTerminal ? 0 : 1;
    qToBigEndian(qint32(numero), header + 17);
    // A short write can leave part of a record, after which a reader would misplace all that
    // follows, so the capture ends here rather than append more.
    if (t.file->write(header, sizeof header) != qint64(sizeof header) ||
        t.file->write(wire) != wire.size()) {
        stop(numero, t, t.file->errorString());
        return;
    }
    t.size += needed;
}

bool LinkCapture::openNext(int numero, Terminal& t) {
    if (!QDir().mkpath(directory_)) {
        stop(numero, t, QStringLiteral("pasta %1 não pôde ser criada").arg(directory_));
        return false;
    }
    const QString base =
        QStringLiteral("vexa-%1-%2")
            .arg(numero)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    auto file = std::make_unique<QFile>();
    // Never over an existing file: a second file within the same second gets a suffix.
    for (int n = 1; n <= 100; ++n) {
        file->setFileName(QDir(directory_)
                              .filePath(n == 1 ? base + QStringLiteral(".pcap")
                                               : QStringLiteral("%1-%2.pcap").arg(base).arg(n)));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        // An open that failed although no such file exists has another cause, such as a read-only
        // folder, so more names would not help.
        if (!file->exists()) break;
    }
    if (!file->isOpen()) {
        stop(numero, t, QStringLiteral("%1: %2").arg(file->fileName(), file->errorString()));
        return false;
    }
    const QByteArray header = globalHeader();
    if (file->write(header) != header.size()) {
        stop(numero, t, QStringLiteral("%1: %2").arg(file->fileName(), file->errorString()));
        return false;
    }
    t.file = std::move(file);
    t.size = header.size();
    // The bound holds across runs too: at the first file of this run, the terminal's files
    // an earlier run left in the folder count first, oldest first.
    if (t.kept.isEmpty()) {
        // The dash after the number keeps the pattern of terminal 1 from matching files of
        // terminal 12. The file just created is left out because it is appended last below.
        const QDir pasta(directory_);
        for (const QString& nome : pasta.entryList({QStringLiteral("vexa-%1-*.pcap").arg(numero)},
                                                   QDir::Files, QDir::Time | QDir::Reversed))
            if (pasta.filePath(nome) != t.file->fileName()) t.kept.append(pasta.filePath(nome));
    }
    t.kept.append(t.file->fileName());
    while (t.kept.size() > kCaptureFilesKept) QFile::remove(t.kept.takeFirst());
    return true;
}

void LinkCapture::stop(int numero, Terminal& t, const QString& why) {
    t.stopped = true;
    if (t.file) t.file->close();
    t.file.reset();
    qCWarning(lcLink).noquote()
        << QStringLiteral("Captura do Vexa %1 parada: %2").arg(numero).arg(why);
}

void LinkCapture::flush() {
    // stop() changes the entry but does not erase it, so the loop's iterator stays valid.
    for (auto& [numero, t] : terminals_)
        if (t.file && !t.file->flush()) stop(numero, t, t.file->errorString());
}

void LinkCapture::closeAll() {
    for (auto& [numero, t] : terminals_)
        if (t.file) {
            // close() would drop a flush error, so the flush comes first; stop() may have reset
            // the file, hence the second test.
            if (!t.file->flush()) stop(numero, t, t.file->errorString());
            if (t.file) t.file->close();
            t.file.reset();
        }
}

QStringList LinkCapture::files(int numero) const {
    const auto it = terminals_.find(numero);
    return it == terminals_.end() ? QStringList() : it->second.kept;
}

}  // namespace zelvar
