#include "common/log_handler.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

#include "common/error_log_file.h"
#include "common/event_log.h"
#include "common/log_line.h"

namespace zelvar {

namespace {

std::atomic<EventLog*> gLog{nullptr};
QtMessageHandler gPrevious = nullptr;

bool isOperatorCategory(QLatin1StringView category) {
    return category == QLatin1String("zelvar.machine") ||
           category == QLatin1String("zelvar.data") ||
           category == QLatin1String("zelvar.service") || category == QLatin1String("default");
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message raised in here (by a device the event log echoes to, say) does not come
    // back: Qt holds its handler per thread and prints such a message to stderr.
    EventLog* log = gLog.load();
    if (!log) {
        if (gPrevious) gPrevious(type, context, message);
        return;
    }
    const QString text = logLineText(context.category, message);
    const char* categoria = context.category ? context.category : "default";
    if (QThread::currentThread() == log->thread()) {
        log->Gravalog(text, {categoria, type});
    } else {
        // On disk at once; the event log takes it on its own thread. The name is copied:
        // the message's context does not outlive this call.
        if (log->arquivoDeErros() && isWarningOrWorse(type)) GravaLogErroDisco(text, type);
        QMetaObject::invokeMethod(
            log,
            [log, text, nome = QByteArray(categoria), type] {
                log->exibir(text, {nome.constData(), type});
            },
            Qt::QueuedConnection);
    }
    // The process ends right after a fatal message: say it where a console shows it too.
    if (type == QtFatalMsg && gPrevious) gPrevious(type, context, message);
}

}  // namespace

QString logLineText(const char* category, const QString& message) {
    const QLatin1StringView name(category ? category : "default");
    if (isOperatorCategory(name)) return message;
    const QLatin1StringView own("zelvar.");
    QString text = name.startsWith(own) ? name.sliced(own.size()) : name;
    text += QLatin1String(": ");
    text += message;
    return text;
}

void installLogHandler(EventLog& log) {
    const bool installed = gLog.exchange(&log) != nullptr;
    if (!installed) gPrevious = qInstallMessageHandler(handleMessage);
}

void removeLogHandler() {
    if (!gLog.exchange(nullptr)) return;
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
}

void deliverQueuedLogLines() {
    if (EventLog* log = gLog.load()) QCoreApplication::sendPostedEvents(log, QEvent::MetaCall);
}

}  // namespace zelvar
