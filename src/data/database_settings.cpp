#include "data/database_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

#include "common/private_file.h"
#include "data/server_settings.h"

namespace zelvar {

DatabaseLocation parseDatabaseLocation(const QString& path) {
    DatabaseLocation loc;
    loc.path = path.trimmed();
    loc.file = loc.path;
    // A host name of one letter would be a drive letter ("C:\..."), so a host needs two
    // characters or more; the port follows a slash.
    static const QRegularExpression serverForm(
        QStringLiteral(R"(^([^/\\:]{2,})(?:/(\d{1,5}))?:(.+)$)"));
    const auto m = serverForm.match(loc.path);
    if (m.hasMatch()) {
        loc.remote = true;
        loc.host = m.captured(1);
        loc.port = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        loc.file = m.captured(3);
    }
    return loc;
}

DatabaseFlags databaseFlagsFor(const QString& path) {
    const QString upper = path.toUpper();
    DatabaseFlags f;
    f.dbAcesso = upper.contains(QLatin1String("DBACESSO.FDB"));
    f.baseAcesso = f.dbAcesso;
    f.baseMensalidades = upper.contains(QLatin1String("DBQUIMBEL.FDB"));
    return f;
}

DatabaseSettings readDatabaseSettings(const QString& homeFolder, const QString& ownSettingsFile) {
    DatabaseSettings s;
    const QString portixIni = QDir(homeFolder).filePath(QString::fromLatin1(kPortixIniName));
    QString path;
    if (!QFileInfo::exists(portixIni)) {
        s.problem = QStringLiteral("arquivo %1 não encontrado").arg(portixIni);
    } else {
        QSettings ini(portixIni, QSettings::IniFormat);
        path = ini.value(QStringLiteral("Config_BD/StringConexao")).toString().trimmed();
        if (ini.status() != QSettings::NoError)
            s.problem = QStringLiteral("arquivo %1 ilegível").arg(portixIni);
        else if (path.isEmpty())
            s.problem = QStringLiteral("chave Config_BD/StringConexao vazia em %1").arg(portixIni);
    }
    s.location = parseDatabaseLocation(path);
    s.flags = databaseFlagsFor(path);

    const ServerSettings own = ServerSettings::read(ownSettingsFile);
    s.credentials.user = own.connection.user;
    s.credentials.password = own.connection.password;
    s.role = own.connection.role;
    s.connectTimeoutSeconds = own.connection.connectTimeoutSeconds;
    s.warnings << own.connection.problems;
    if (!s.credentials.user.isEmpty())
        s.credentials.source = QStringLiteral("[Connection] de %1").arg(ownSettingsFile);
    if (s.credentials.user.isEmpty()) {
        // Passed on explicitly: given no user, the embedded engine takes the operating
        // system's account (a service user has no rights in the database) instead of
        // ISC_USER. Never logged.
        const auto env = QProcessEnvironment::systemEnvironment();
        s.credentials.user = env.value(QStringLiteral("ISC_USER"));
        s.credentials.password = env.value(QStringLiteral("ISC_PASSWORD"));
        if (!s.credentials.user.isEmpty()) s.credentials.source = QStringLiteral("ISC_USER");
    }
    return s;
}

bool readValidarRepetidosColeta(const QString& ownSettingsFile) {
    // Created private before the first write, so it is never readable by others.
    createIfMissing(ownSettingsFile, FileReaders::Service);
    QSettings own(ownSettingsFile, QSettings::IniFormat);
    const QString key = QStringLiteral("CONFIG/ValidarRepetidosColeta");
    // Written as "1"/"0", the form the other Portix programs read; "true" is accepted too.
    const QString text = own.value(key).toString().trimmed();
    const bool value =
        text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toInt() != 0;
    own.setValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
    own.sync();
    // The file may hold the database password and the site key: only its owner reads it,
    // whoever created it and however it was written before.
    restrictTo(ownSettingsFile, FileReaders::Service);
    return value;
}

}  // namespace zelvar
