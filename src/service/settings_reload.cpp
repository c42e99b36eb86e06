/*
 * Compares the settings the server started with against what its files and database say now, and
 * applies those that can change while it runs. The constructor takes a snapshot through
 * readRestartOnlySettings. Each reload() sets tracing, access rules and command port peers, then
 * takes a fresh snapshot and logs one line per difference found by restartNeeded. The starting
 * snapshot is not replaced by a reload, so a change that waits for a restart is reported at each
 * reload until the restart or until it is undone.
 */
#include "service/settings_reload.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "control/command_server.h"
#include "control/main_app_channel.h"
#include "data/database_connection.h"
#include "data/database_settings.h"
#include "data/dm_top.h"
#include "data/link_settings.h"
#include "data/server_settings.h"
#include "link/vexa_link_server.h"
#include "machine/driver.h"
#include "machine/terminal_setup.h"
#include "service/startup_steps.h"

namespace zelvar {
namespace {

// Lets a secret be compared for equality later without the secret itself staying in the snapshot.
QByteArray digest(const QByteArray& secret) {
    return QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}

QString orNone(const QString& value) {
    return value.isEmpty() ? QStringLiteral("nada") : value;
}

// The local computer is put in by hand, so a list without addresses reads as "este computador"
// alone.
QString addressesOf(const PeerAllowList& list) {
    QStringList out{QStringLiteral("este computador")};
    for (const QHostAddress& a : list.addresses()) out << a.toString();
    return out.join(QStringLiteral(" e "));
}

}  // namespace

// Used for both the starting and the fresh snapshot, so both sides are trimmed and joined alike
// and differ only where a setting does. Without configs, commandPort stays empty and
// commandPortAnyAddress false.
RestartOnlySettings readRestartOnlySettings(const QString& home, const QString& ownSettingsFile,
                                            const std::optional<GeneralSettings>& configs) {
    RestartOnlySettings s;
    const DatabaseSettings db = readDatabaseSettings(home, ownSettingsFile);
    s.database = db.location.path;
    // The newlines keep the fields apart: user "ab" with password "c" and user "a" with password
    // "bc" give different digests.
    s.loginDigest =
        digest((db.credentials.user + u'\n' + db.credentials.password + u'\n' + db.role).toUtf8());
    const ServerSettings own = ServerSettings::read(ownSettingsFile);
    s.connectTimeout = own.connection.connectTimeoutText;
    s.healthPort = own.healthPort;
    // Four settings make one value and so one log line. Trimming removes the joining spaces of
    // unset ones: only a port "8443" gives "8443", and nothing set gives an empty text.
    s.console =
        QStringList{own.consolePort, own.consoleAddress, own.consoleCertificate, own.consoleKey}
            .join(u' ')
            .trimmed();
    s.listenAddress = own.listenAddress;
    s.captureTerminals = own.captureTerminals.trimmed();
    s.decisionDeadline = own.decisionDeadlineText;
    s.decisionConnections = own.decisionConnectionsText;
    s.notificationFolder = own.notificationFolder.trimmed();
    s.siteKeyDigest = digest(readLinkSettings(home, own).siteKey);
    // Kept as text so that an unset port is empty instead of a number: 8377 gives "8378".
    if (configs && configs->portaControlador)
        s.commandPort = QString::number(*configs->portaControlador + 1);
    if (configs) {
        QString problema;
        // A host name is looked up again here, which waits for the resolver. The problem text is
        // dropped because openCommandPort and reload() log it themselves.
        s.commandPortAnyAddress =
            !commandPortAllowList(configs->ipControlador, &problema).loopbackOnly();
    }
    return s;
}

QStringList restartNeeded(const RestartOnlySettings& running, const RestartOnlySettings& now) {
    QStringList out;
    const QString depois = QStringLiteral(": vale depois de reiniciar o servidor.");
    // A health port going from unset to 9100 gives "[Health] Port mudou (nada -> 9100)" and the
    // restart note. The three values go into one arg() call, so a "%1" inside a value is not
    // replaced.
    const auto comparar = [&](const QString& oque, const QString& antes, const QString& agora) {
        if (antes != agora)
            out << QStringLiteral("%1 mudou (%2 -> %3)").arg(oque, orNone(antes), orNone(agora)) +
                       depois;
    };
    comparar(QStringLiteral("Banco de dados (Portix.ini, StringConexao)"), running.database,
             now.database);
    if (running.loginDigest != now.loginDigest)
        out << QStringLiteral("Login do banco de dados ([Connection] User, Password, Role) mudou") +
                   depois;
    comparar(QStringLiteral("[Connection] ConnectTimeout"), running.connectTimeout,
             now.connectTimeout);
    comparar(QStringLiteral("Porta de comandos (PORTACONTROLADOR + 1)"), running.commandPort,
             now.commandPort);
    // Only the direction of the change needs telling: if the new value is true, the running port
    // was opened for loopback alone, and the other way round.
    if (running.commandPortAnyAddress != now.commandPortAnyAddress)
        out << (now.commandPortAnyAddress
                    ? QStringLiteral("A porta de comandos escuta só em 127.0.0.1 e IPCONTROLADOR "
                                     "agora é outro computador")
                    : QStringLiteral("A porta de comandos escuta em todos os endereços e "
                                     "IPCONTROLADOR agora é este computador")) +
                   depois;
    comparar(QStringLiteral("[Health] Port"), running.healthPort, now.healthPort);
    comparar(QStringLiteral("[Console] Port, Address, Certificate, Key"), running.console,
             now.console);
    comparar(QStringLiteral("[Link] ListenAddress"), running.listenAddress, now.listenAddress);
    comparar(QStringLiteral("[Link] CaptureTerminals"), running.captureTerminals,
             now.captureTerminals);
    if (running.siteKeyDigest != now.siteKeyDigest)
        out << QStringLiteral("Chave do local mudou") + depois;
    comparar(QStringLiteral("[Database] DecisionDeadlineMs"), running.decisionDeadline,
             now.decisionDeadline);
    comparar(QStringLiteral("[Database] DecisionConnections"), running.decisionConnections,
             now.decisionConnections);
    comparar(QStringLiteral("[MainApp] NotificationFolder"), running.notificationFolder,
             now.notificationFolder);
    return out;
}

// Build this at the start, before a setting can change, because the snapshot taken here is the
// baseline for later reloads. Parts holds references, so the objects behind them must outlive this
// one.
SettingsReload::SettingsReload(Parts parts, QString traceTerminals)
    : p_(std::move(parts)), traceTerminals_(std::move(traceTerminals)) {
    const std::optional<GeneralSettings> configs = p_.dm.Configuracoes();
    running_ = readRestartOnlySettings(p_.home, p_.ownSettingsFile, configs);
    if (configs) ipControlador_ = configs->ipControlador;
}

void SettingsReload::reload() {
    EventLog& log = p_.log;
    log.info(lcService(), QStringLiteral("Recarregando as configurações (SIGHUP)."));

    // Read before p_.traces(), which sets the logging rules again; afterwards the earlier state
    // could not be told.
    const bool traceAntes = lcTrace().isDebugEnabled();
    QString terminais;
    const LinkTraceFilter filtro = p_.traces(&terminais);
    p_.link.setTraceTerminals(filtro);
    if (lcTrace().isDebugEnabled() != traceAntes)
        log.info(lcService(), lcTrace().isDebugEnabled() ? QStringLiteral("Trace ligado.")
                                                         : QStringLiteral("Trace desligado."));
    if (terminais != traceTerminals_)
        log.info(lcService(), QStringLiteral("Trace dos quadros: %1 (antes %2).")
                                  .arg(orNone(terminais), orNone(traceTerminals_)));
    traceTerminals_ = terminais;

    // The draw and the Orvalo question belong to the access-control database only.
    if (p_.dm.BASE_ACESSO()) RecarregarRegrasDeAcesso(p_.driver.accessEnvironment(), log);

    // A failed read leaves the peers, ipControlador_ and the status channel as they were, and the
    // reload goes on.
    const std::optional<GeneralSettings> configs = p_.dm.Configuracoes(true);
    if (!configs) {
        log.info(lcService(),
                 QStringLiteral("As configurações gerais não puderam ser lidas: a porta de "
                                "comandos atende quem atendia."));
    } else {
        QString problema;
        const PeerAllowList permitidos = commandPortAllowList(configs->ipControlador, &problema);
        if (!problema.isEmpty()) log.info(lcService(), problema);
        // Only the log line depends on the text having changed. The list is set in either case,
        // because a host name that reads the same may now resolve to another address.
        if (configs->ipControlador != ipControlador_)
            log.info(lcService(),
                     QStringLiteral("Porta de comandos: atende %1 (IPCONTROLADOR %2, antes %3).")
                         .arg(addressesOf(permitidos), orNone(configs->ipControlador),
                              orNone(ipControlador_)));
        ipControlador_ = configs->ipControlador;
        p_.comandos.setAllowList(permitidos);
        // The status channel follows the main application's address; its port is the one the
        // command port was opened for.
        const int base = running_.commandPort.isEmpty() ? 8377 : running_.commandPort.toInt() - 1;
        // The address moves at once but the port stays: a start with command port "8378" gives
        // 8377 here, even if PORTACONTROLADOR has changed since.
        p_.portix.setDestino(configs->ipControlador, quint16(base));
    }

    // Passes on the configs read above, so the peers applied and the differences reported come
    // from the same reading.
    for (const QString& linha :
         restartNeeded(running_, readRestartOnlySettings(p_.home, p_.ownSettingsFile, configs)))
        log.info(lcService(), linha);
    log.info(lcService(), QStringLiteral("Configurações recarregadas."));
}

}  // namespace zelvar
