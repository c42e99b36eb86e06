#include "common/log_line.h"

#include <QStringList>

namespace zelvar {

QString levelName(QtMsgType level) {
    switch (level) {
        case QtDebugMsg:
            return QStringLiteral("DEPURAÇÃO");
        case QtInfoMsg:
            return QStringLiteral("INFO");
        case QtWarningMsg:
            return QStringLiteral("AVISO");
        case QtCriticalMsg:
            return QStringLiteral("ERRO");
        case QtFatalMsg:
            return QStringLiteral("FATAL");
    }
    return QStringLiteral("INFO");
}

bool isWarningOrWorse(QtMsgType level) {
    return level == QtWarningMsg || level == QtCriticalMsg || level == QtFatalMsg;
}

QString logLine(const QDateTime& when, QtMsgType level, const QString& text,
                StampPrecision precision) {
    const QString format = precision == StampPrecision::Milliseconds
                               ? QStringLiteral("dd/MM/yyyy - HH:mm:ss.zzz")
                               : QStringLiteral("dd/MM/yyyy - HH:mm:ss");
    return u'[' + when.toString(format) + QStringLiteral("] ") + levelName(level) +
           QStringLiteral(" - ") + text;
}

QString libraryText(QStringView library, const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    if (lines.isEmpty()) return QString();
    return library.toString() + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
}

QString withDetail(const QString& ours, const QString& detail) {
    const QString d = detail.trimmed();
    if (d.isEmpty()) return ours;
    return ours + QStringLiteral(" (") + d + u')';
}

}  // namespace zelvar
