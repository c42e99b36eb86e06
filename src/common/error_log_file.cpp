#include "common/error_log_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include "common/clock.h"
#include "common/log_line.h"
#include "common/private_file.h"

namespace zelvar {

namespace {

QString& pastaConfigurada() {
    static QString folder;
    return folder;
}

#ifdef Q_OS_WIN
constexpr const char* kFimDeLinha = "\r\n";
#else
constexpr const char* kFimDeLinha = "\n";
#endif

// The executable's own path, or a fixed name when no application object exists (tools).
QFileInfo executavel() {
    if (QCoreApplication::instance()) return QFileInfo(QCoreApplication::applicationFilePath());
    return QFileInfo(QDir::current(), QStringLiteral("zelvar"));
}

bool endsWithNewline(QFile& file) {
    if (file.size() == 0) return true;
    char last = '\n';
    return file.seek(file.size() - 1) && file.getChar(&last) && last == '\n';
}

}  // namespace

void setPastaLogErro(const QString& folder) {
    pastaConfigurada() = folder;
}

QString arquivoLogErro() {
    const QFileInfo exe = executavel();
    const QString folder = pastaConfigurada().isEmpty() ? exe.absolutePath() : pastaConfigurada();
    return QDir(folder).filePath(exe.completeBaseName() + QStringLiteral(".log"));
}

bool GravaLogErroDisco(const QString& msg, QtMsgType level) {
    // Any thread may report; one entry at a time keeps entries whole.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    try {
        QFile file(arquivoLogErro());
        if (!openCreating(file, QIODevice::ReadWrite, FileReaders::Service)) return false;
        // A file whose last line lacks its line end (a stop mid-write) does not swallow
        // the new entry's stamp.
        QByteArray entry = endsWithNewline(file) ? QByteArray() : QByteArray(kFimDeLinha);
        const QDateTime now = clock().nowDateTime();
        QString text = msg;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        for (const QString& line : text.split(u'\n'))
            entry += logLine(now, level, line, StampPrecision::Milliseconds).toUtf8() + kFimDeLinha;
        return file.seek(file.size()) && file.write(entry) == entry.size() && file.flush();
    } catch (...) {
        return false;
    }
}

}  // namespace zelvar
