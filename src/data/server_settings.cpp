/*
 * Reads the ini file into a ServerSettings whose members already hold their defaults. Numbers
 * replace a default only after passing their range check, and a value that fails adds a line to a
 * problem list instead of stopping the read. escrito() fetches a value as text and the local
 * texto() also trims it. Nothing is thrown for a bad file: the caller looks at exists, readable
 * and the problem lists.
 */
#include "data/server_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace zelvar {

namespace {

// "true" or "false" in any case; nothing written is `padrao`. Anything else is a problem.
bool yesNo(const QString& texto, bool padrao, const QString& chave, const QString& arquivo,
           QStringList* problems) {
    // An empty text is no problem; only an unknown word is reported, and `problems` must then
    // point to a list.
    if (texto.isEmpty()) return padrao;
    if (texto.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (texto.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    *problems << QStringLiteral("%1 inválido em %2: \"%3\" (true ou false); usado %4.")
                     .arg(chave, arquivo, texto,
                          padrao ? QStringLiteral("true") : QStringLiteral("false"));
    return padrao;
}

// A value as written. The ini format reads an unquoted "7,12" as a list of two; joined
// again, it is the text the operator wrote.
QString escrito(const QSettings& ini, const char* chave) {
    // A missing key gives an invalid QVariant, which ends up as an empty text, so absent and empty
    // look the same to the callers.
    const QVariant v = ini.value(QLatin1String(chave));
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

}  // namespace

ServerSettings ServerSettings::read(const QString& file) {
    ServerSettings s;
    s.file = file;
    s.exists = !file.isEmpty() && QFileInfo::exists(file);
    // A missing file leaves readable at true, so exists has to be looked at first.
    if (!s.exists) return s;
    const QSettings ini(file, QSettings::IniFormat);
    // An error does not end the read: keys that could not be obtained come back empty and keep
    // their defaults.
    s.readable = ini.status() == QSettings::NoError;
    const auto texto = [&ini](const char* chave) { return escrito(ini, chave).trimmed(); };

    // Login values are not trimmed, as a blank may be part of a password.
    s.connection.user = escrito(ini, "Connection/User");
    s.connection.password = escrito(ini, "Connection/Password");
    s.connection.role = escrito(ini, "Connection/Role");
    s.connection.connectTimeoutText = texto("Connection/ConnectTimeout");
    if (!s.connection.connectTimeoutText.isEmpty()) {
        bool ok = false;
        const int seconds = s.connection.connectTimeoutText.toInt(&ok);
        // "10s" fails through ok, "0" and "301" through the range; all three keep 10 seconds and
        // are reported in the connection's own list.
        if (ok && seconds >= 1 && seconds <= kMaxConnectTimeoutSeconds)
            s.connection.connectTimeoutSeconds = seconds;
        else
            s.connection.problems << QStringLiteral(
                                         "[Connection] ConnectTimeout inválido em %1: \"%2\" (de "
                                         "1 a %3 segundos); usado o padrão de %4 s.")
                                         .arg(file, s.connection.connectTimeoutText)
                                         .arg(kMaxConnectTimeoutSeconds)
                                         .arg(kDefaultConnectTimeoutSeconds);
    }

    s.decisionDeadlineText = texto("Database/DecisionDeadlineMs");
    if (!s.decisionDeadlineText.isEmpty()) {
        bool ok = false;
        const int ms = s.decisionDeadlineText.toInt(&ok);
        // Both limits are included: "100" and "60000" are taken, while "99" and "60001" keep 1500.
        if (ok && ms >= 100 && ms <= 60000)
            s.decisionDeadlineMs = ms;
        else
            s.problems << QStringLiteral(
                              "[Database] DecisionDeadlineMs inválido (%1); usando %2 ms.")
                              .arg(s.decisionDeadlineText)
                              .arg(kDefaultDecisionDeadlineMs);
    }

    s.decisionConnectionsText = texto("Database/DecisionConnections");
    if (!s.decisionConnectionsText.isEmpty()) {
        bool ok = false;
        const int n = s.decisionConnectionsText.toInt(&ok);
        // "16" is taken; "17" keeps 2 and is reported.
        if (ok && n >= 1 && n <= kMaxDecisionConnections)
            s.decisionConnections = n;
        else
            s.problems << QStringLiteral("[Database] DecisionConnections inválido (%1); usando %2.")
                              .arg(s.decisionConnectionsText)
                              .arg(kDefaultDecisionConnections);
    }

    // Written as "true"/"false", and by older sites as "1"/"0".
    const QString trace = texto("Log/Trace");
    // "1" and "0" are settled before yesNo(), which would report them as problems. "0" makes the
    // second part false without calling it; a word such as "yes" reaches it, is reported and gives
    // false.
    s.trace = trace == QLatin1String("1") ||
              (trace != QLatin1String("0") &&
               yesNo(trace, false, QStringLiteral("[Log] Trace"), file, &s.problems));

    // Lists of terminals rely on escrito() to join again what QSettings split at the commas.
    s.traceTerminals = escrito(ini, "Link/TraceTerminals");
    s.captureTerminals = escrito(ini, "Link/CaptureTerminals");
    s.siteKey = texto("Link/SiteKey");
    s.siteKeyFile = texto("Link/SiteKeyFile");
    // Unlike Trace, "1" is not accepted here: it is reported and the setting stays false.
    s.allowUnverified = yesNo(texto("Link/AllowUnverifiedTerminals"), false,
                              QStringLiteral("[Link] AllowUnverifiedTerminals"), file, &s.problems);
    s.listenAddress = texto("Link/ListenAddress");
    s.controlListenAddress = texto("Control/ListenAddress");

    // No port is parsed here, so "abc" adds no problem line; an absent key is an empty text.
    s.healthPort = texto("Health/Port");
    s.consolePort = texto("Console/Port");
    s.consoleAddress = texto("Console/Address");
    s.consoleCertificate = texto("Console/Certificate");
    s.consoleKey = texto("Console/Key");
    s.notificationFolder = escrito(ini, "MainApp/NotificationFolder");
    return s;
}

}  // namespace zelvar
