/*
 * Keeps one server to a home folder through a lock on a file there, with flock on Unix and
 * QLockFile elsewhere. The lock lives in a handle: acquire stores it in `handle_`, held asks only
 * whether one is there, and destroying it frees the home. The probe makes the same attempt but
 * keeps no handle. An attempt that finds the lock taken leaves the holder's PID if it can be read,
 * and one that fails leaves an error text.
 */
#include "service/home_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#else
#include <QLockFile>
#endif

namespace zelvar {

#ifdef Q_OS_UNIX

struct HomeLock::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) ::close(fd);  // lets the lock go
    }
};

namespace {

// Gives nothing for an empty file, for text that is not a number and for a value not above 0;
// "4213\n" gives 4213.
std::optional<qint64> readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

HomeLock::Outcome HomeLock::acquire() {
    if (held()) return Outcome::Acquired;
    holderPid_.reset();
    error_.clear();
    // Close-on-exec: a program this server starts must not inherit (and outlive it with)
    // the lock.
    const QByteArray name = QFile::encodeName(path_);
    // Opened without O_TRUNC: the file may belong to a live holder, whose PID must survive this
    // attempt.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = systemError(errno);
        return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because readPid and close may overwrite errno.
        const int code = errno;
        if (code == EWOULDBLOCK) holderPid_ = readPid(fd);
        ::close(fd);
        if (code == EWOULDBLOCK) return Outcome::HeldByAnother;
        error_ = systemError(code);
        return Outcome::Failed;
    }
    handle_ = std::make_unique<Handle>();
    handle_->fd = fd;
    // The PID is only for the message of a second start: failing to write it is no reason
    // not to run.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // Emptied before writing, or the tail of a longer PID would stay: "812\n" over "40213\n"
    // leaves "812\n3\n", which readPid cannot parse.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }
    return Outcome::Acquired;
}

HomeLock::Outcome HomeLock::probe() {
    // Needed before opening: flock would refuse a second open of the file even in this process,
    // and our own lock would look like another's.
    if (held()) return Outcome::Acquired;
    holderPid_.reset();
    error_.clear();
    const QByteArray name = QFile::encodeName(path_);
    // Read-only and never created: a probe leaves the home as it found it.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // ENOENT also covers a home folder that does not exist.
        if (code == ENOENT) return Outcome::Acquired;
        error_ = systemError(code);
        return Outcome::Failed;
    }
    Outcome outcome = Outcome::Acquired;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            holderPid_ = readPid(fd);
            outcome = Outcome::HeldByAnother;
        } else {
            error_ = systemError(code);
            outcome = Outcome::Failed;
        }
    }
    ::close(fd);  // lets a lock taken here go at once
    return outcome;
}

#else

struct HomeLock::Handle {
    // Zero turns off expiry by age; with Qt's default of 30 seconds, the lock of a long-running
    // server could be taken for a stale one.
    explicit Handle(const QString& path) : file(path) { file.setStaleLockTime(0); }
    QLockFile file;
};

HomeLock::Outcome HomeLock::acquire() {
    if (held()) return Outcome::Acquired;
    holderPid_.reset();
    error_.clear();
    auto handle = std::make_unique<Handle>(path_);
    if (handle->file.tryLock(0)) {
        handle_ = std::move(handle);
        return Outcome::Acquired;
    }
    // Only this error means that somebody holds the lock; the others, such as a lack of
    // permission, are failures.
    if (handle->file.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (handle->file.getLockInfo(&pid, &host, &app) && pid > 0) holderPid_ = pid;
        return Outcome::HeldByAnother;
    }
    error_ = QStringLiteral("erro %1 do arquivo de trava").arg(int(handle->file.error()));
    return Outcome::Failed;
}

HomeLock::Outcome HomeLock::probe() {
    if (held()) return Outcome::Acquired;
    if (!QFile::exists(path_)) return Outcome::Acquired;
    const Outcome outcome = acquire();
    // Drops the lock if acquire got it; the PID or error it recorded stays for the caller to read.
    handle_.reset();
    return outcome;
}

#endif

HomeLock::HomeLock(const QString& homeFolder)
    : path_(QDir(homeFolder).filePath(QString::fromLatin1(kFileName))) {}

HomeLock::~HomeLock() = default;

bool HomeLock::held() const {
    return handle_ != nullptr;
}

}  // namespace zelvar
