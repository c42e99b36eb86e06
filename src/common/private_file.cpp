#include "common/private_file.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvar {

QFileDevice::Permissions permissionsFor(FileReaders readers) {
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (readers == FileReaders::ServiceAndGroup) p |= QFileDevice::ReadGroup;
    return p;
}

bool openCreating(QFile& file, QIODevice::OpenMode mode, FileReaders readers) {
    // Asked before the open, because afterwards the file exists either way and a new one could not
    // be told from an old one.
    const bool existed = file.exists();
    // Created with no more than the asked-for rights (the umask may take some away)...
    if (!file.open(mode, permissionsFor(readers))) return false;
    // ...and then given exactly those, whatever the umask took.
    if (!existed) file.setPermissions(permissionsFor(readers));
    return true;
}

bool createIfMissing(const QString& path, FileReaders readers) {
    QFile file(path);
    if (file.exists()) return true;
    // Append keeps the content if another writer creates the file between the check and this open;
    // WriteOnly alone would empty it.
    return openCreating(file, QIODevice::WriteOnly | QIODevice::Append, readers);
}

bool restrictTo(const QString& path, FileReaders readers) {
    return QFile::setPermissions(path, permissionsFor(readers));
}

bool makeFolder(const QString& path, FileReaders readers) {
    if (!QDir().mkpath(path)) return false;
    QFileDevice::Permissions p =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (readers == FileReaders::ServiceAndGroup)
        p |= QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    return QFile::setPermissions(path, p);
}

bool syncToDisk(QFile& file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void makeNewFilesPrivate() {
#ifndef Q_OS_WIN
    ::umask(077);
#endif
}

}  // namespace zelvar
