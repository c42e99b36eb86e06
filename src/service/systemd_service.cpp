/*
 * Reports state to systemd and log lines to the journal, and reads from the environment how the
 * process was started. The two environment queries need no library and are compiled in both
 * builds. With ZELVAR_HAVE_SYSTEMD the state messages go through notify() and log lines through
 * sd_journal_send(); without it the notifications are empty, the ping interval is 0 and log lines
 * go to standard error.
 */
#include "service/systemd_service.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#ifdef ZELVAR_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
// The journal entry says where in the server it comes from by its category, not by
// this file.
#define SD_JOURNAL_SUPPRESS_LOCATION

#include <systemd/sd-journal.h>
#endif

namespace zelvar::systemd {

bool underServiceManager() {
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

bool outputIsJournal() {
    // "device:inode" of the stream systemd connected; compared so that a redirection made
    // by the unit's command line is not mistaken for the journal.
    const QByteArray valor = qgetenv("JOURNAL_STREAM");
    if (valor.isEmpty()) return false;
    const QList<QByteArray> partes = valor.split(':');
    if (partes.size() != 2) return false;
    bool okDev = false;
    bool okIno = false;
    const qulonglong dev = partes[0].toULongLong(&okDev);
    const qulonglong ino = partes[1].toULongLong(&okIno);
    if (!okDev || !okIno) return false;
    // One matching stream is enough, so the result stays true when only the other one was
    // redirected.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino))
            return true;
    }
    return false;
}

#ifdef ZELVAR_HAVE_SYSTEMD

namespace {
void notify(const QByteArray& estado) {
    // The 0 leaves NOTIFY_SOCKET in the environment; unsetting it would silence later
    // notifications and make underServiceManager() return false.
    sd_notify(0, estado.constData());
}

int prioridade(QtMsgType level) {
    switch (level) {
        case QtDebugMsg:
            return 7;  // LOG_DEBUG
        case QtInfoMsg:
            return 6;  // LOG_INFO
        case QtWarningMsg:
            return 4;  // LOG_WARNING
        case QtCriticalMsg:
            return 3;  // LOG_ERR
        case QtFatalMsg:
            return 2;  // LOG_CRIT
    }
    return 6;
}
}  // namespace

void notifyReady(const QString& status) {
    // sd_notify takes one assignment per line, so a line break inside `status` would begin another
    // one.
    notify("READY=1\nSTATUS=" + status.toUtf8());
}

void notifyStatus(const QString& status) {
    notify("STATUS=" + status.toUtf8());
}

void notifyStopping() {
    notify("STOPPING=1");
}

void notifyWatchdog() {
    notify("WATCHDOG=1");
}

int watchdogPingIntervalMs() {
    uint64_t usec = 0;
    // A negative result is an error and 0 means no watchdog; both turn the pings off.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return 0;
    // A limit of 30 s is 30000000 µs, which gives 15000 ms. The floor of 100 keeps a tiny limit
    // from rounding down to 0, which callers read as no watchdog.
    return int(qMax<uint64_t>(usec / 2000, 100));
}

void sendToJournal(const QString& message, const char* category, QtMsgType level) {
    const QByteArray texto = message.toUtf8();
    // The text is passed as an argument, so a percent sign in it is not taken as a format. The
    // null pointer ends the field list.
    sd_journal_send("MESSAGE=%s", texto.constData(), "PRIORITY=%d", prioridade(level),
                    "ZELVAR_CATEGORY=%s", category ? category : "zelvar",
                    "SYSLOG_IDENTIFIER=zelvar", nullptr);
}

#else

void notifyReady(const QString&) {}
void notifyStatus(const QString&) {}
void notifyStopping() {}
void notifyWatchdog() {}
int watchdogPingIntervalMs() {
    return 0;
}
void sendToJournal(const QString& message, const char*, QtMsgType) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

#endif

}  // namespace zelvar::systemd
