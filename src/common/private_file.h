#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

// Files that hold secrets or personal data (settings with a password or key, spools of
// passages, the monthly ticket file, logs) are readable by the service only, from the
// moment they exist.
namespace zelvar {

// Who may read a file the server creates.
enum class FileReaders {
    Service,          // 0600: the service's own user
    ServiceAndGroup,  // 0640: its group too (the monthly file, read by the main application)
};

QFileDevice::Permissions permissionsFor(FileReaders readers);

// Opens `file` like QFile::open; a file this call creates gets exactly the permissions of
// `readers`, whatever the process's umask. An existing file keeps its own.
bool openCreating(QFile& file, QIODevice::OpenMode mode, FileReaders readers);

// Creates an empty file with the permissions of `readers` when there is none, so a writer
// that replaces files (QSaveFile, QSettings) keeps them from then on. True when the file
// exists afterwards.
bool createIfMissing(const QString& path, FileReaders readers);

// Gives a file the permissions of `readers` (for a file just created by a writer that
// cannot be asked for them).
bool restrictTo(const QString& path, FileReaders readers);

// Creates a folder (and its parents) when missing and gives it the rights of `readers`
// (0700, or 0750 so the group can reach the files it may read).
bool makeFolder(const QString& path, FileReaders readers);

// Flushes `file` and has the system put what it holds on the disk (fsync); false when
// either fails.
bool syncToDisk(QFile& file);

// Makes every file and folder the process creates from now on private to its user unless
// a writer says otherwise (umask 077). The server calls it first thing.
void makeNewFilesPrivate();

}  // namespace zelvar
