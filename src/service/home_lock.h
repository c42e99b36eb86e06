#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace zelvar {

// One server per home folder: an advisory lock on the file "zelvar.lock" in it, held for
// the life of the process. The kernel lets it go when the process ends, however it ends,
// so a crash never keeps the next start out. The file holds the holder's PID, for the
// message a second start gives; it is left in place when the lock goes (removing it would
// let two starts lock two different files).
class HomeLock {
  public:
    enum class Outcome { Acquired, HeldByAnother, Failed };

    explicit HomeLock(const QString& homeFolder);
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    // Takes the lock without waiting. HeldByAnother: another live process holds it;
    // Failed: the file could not be created or locked (see error()).
    Outcome acquire();
    bool held() const;

    // Whether a live process holds the lock now, without keeping it and without writing
    // anything: a missing file is a free home. Acquired here means "free"; the lock is let
    // go before it returns.
    Outcome probe();

    // After HeldByAnother: the PID the holder wrote, when it could be read.
    std::optional<qint64> holderPid() const { return holderPid_; }
    QString error() const { return error_; }
    QString path() const { return path_; }

    static constexpr const char* kFileName = "zelvar.lock";

  private:
    struct Handle;
    QString path_;
    std::unique_ptr<Handle> handle_;
    std::optional<qint64> holderPid_;
    QString error_;
};

}  // namespace zelvar
