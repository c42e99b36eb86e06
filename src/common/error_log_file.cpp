#include "common/error_log_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <array>

#include "common/clock.h"
#include "common/private_file.h"
#include "common/win1252.h"

namespace zelvar {

namespace {

QString& pastaConfigurada() {
    static QString folder;
    return folder;
}

const std::array<const char16_t*, 12> kMeses = {
    u"janeiro", u"fevereiro", u"março",    u"abril",   u"maio",     u"junho",
    u"julho",   u"agosto",    u"setembro", u"outubro", u"novembro", u"dezembro",
};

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

QString dataHoraPorExtenso(const QDateTime& when) {
    const QDate d = when.date();
    if (!d.isValid()) return QString();
    const QString mes = QString::fromUtf16(kMeses.at(static_cast<std::size_t>(d.month() - 1)));
    return QStringLiteral("%1 de %2 de %3 às %4")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(mes)
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(when.time().toString(QStringLiteral("HH:mm:ss")));
}

bool GravaLogErroDisco(const QString& msg) {
    // Any thread may report; one entry at a time keeps entries whole.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    try {
        QFile file(arquivoLogErro());
        if (!openCreating(file, QIODevice::ReadWrite, FileReaders::Service)) return false;
        // A file whose last line lacks its line end must not swallow the blank separator.
        QByteArray entry = endsWithNewline(file) ? QByteArray() : QByteArray(kFimDeLinha);
        const QString stamp = dataHoraPorExtenso(clock().nowDateTime());
        for (const QString& line : {QString(), stamp, msg}) entry += toWin1252(line) + kFimDeLinha;
        return file.seek(file.size()) && file.write(entry) == entry.size() && file.flush();
    } catch (...) {
        return false;
    }
}

}  // namespace zelvar
