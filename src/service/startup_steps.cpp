/*
 * Turns settings into a locked home and open ports, step by step. A step returns a StartRefusal
 * with the operator's text and the exit code, or nothing when the start may go on; what the server
 * can run without becomes a warning in the log. The reading functions check a setting's text and
 * give the value through an out parameter or to the server object, and the opening functions use
 * it. So readCommandListenAddress belongs before openCommandPort, and readConsoleSettings before
 * startWebConsole.
 */
#include "service/startup_steps.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include "common/event_log.h"
#include "common/log_categories.h"
#include "control/command_server.h"
#include "control/main_app_channel.h"
#include "control/peer_allow_list.h"
#include "data/dm_top.h"
#include "data/link_settings.h"
#include "link/vexa_link_server.h"
#include "service/health_server.h"
#include "service/home_lock.h"
#include "service/systemd_service.h"
#include "service/web_console.h"

namespace zelvar {

// Taking the lock and wording its outcome are separate, so a caller that only probes the lock gets
// the same texts and exit codes from homeRefusal.
std::optional<StartRefusal> reserveHome(HomeLock& lock) {
    return homeRefusal(lock, lock.acquire());
}

std::optional<StartRefusal> homeRefusal(const HomeLock& lock, HomeLock::Outcome outcome) {
    switch (outcome) {
        case HomeLock::Outcome::Acquired:
            return std::nullopt;
        case HomeLock::Outcome::HeldByAnother: {
            // The holder's PID may be unknown; the message then leaves out the whole parenthesis
            // instead of showing an empty one.
            const QString pid =
                lock.holderPid() ? QStringLiteral(" (PID %1)").arg(*lock.holderPid()) : QString();
            return StartRefusal{
                QStringLiteral("Outro servidor já está em execução nesta pasta%1: %2")
                    .arg(pid, QFileInfo(lock.path()).absolutePath()),
                kExitAnotherServer};
        }
        // Leaves the switch for the refusal below. There is no default label, so a compiler that
        // checks enum switches can point out an outcome added later.
        case HomeLock::Outcome::Failed:
            break;
    }
    return StartRefusal{QStringLiteral("Não foi possível reservar a pasta para este servidor "
                                       "(%1): %2")
                            .arg(lock.path(), lock.error()),
                        kExitHomeNotLockable};
}

// The port is zeroed first, so a caller finds 0 both for an unset port and after a refusal, and
// must look at the returned value to tell them apart.
std::optional<StartRefusal> readHealthPort(const ServerSettings& proprio, quint16* port) {
    *port = 0;
    const QString& arquivoProprio = proprio.file;
    const QString texto = proprio.healthPort;
    if (texto.isEmpty()) return std::nullopt;
    bool ok = false;
    const int porta = texto.toInt(&ok);
    // "9100" passes; "abc" fails to parse and "70000" fails the range. "0" is refused too: only an
    // empty setting turns the port off.
    if (!ok || porta < 1 || porta > 65535)
        return StartRefusal{QStringLiteral("[Health] Port inválida em %1: \"%2\" (de 1 a 65535, "
                                           "ou nada para não abrir a porta de saúde).")
                                .arg(arquivoProprio, texto),
                            kExitPortUnavailable};
    *port = quint16(porta);
    return std::nullopt;
}

std::optional<StartRefusal> readListenAddress(const QString& texto, const QString& arquivoProprio,
                                              QHostAddress* address) {
    *address = QHostAddress(QHostAddress::Any);
    // The address was set to Any above, so an empty text needs nothing more.
    if (texto.isEmpty()) return std::nullopt;
    // setAddress takes IP literals and does not resolve names, so a host name is refused here,
    // unlike in commandPortAllowList.
    if (address->setAddress(texto)) return std::nullopt;
    return StartRefusal{QStringLiteral("[Link] ListenAddress inválido em %1: \"%2\" (um "
                                       "endereço IP deste computador, ou nada para todos).")
                            .arg(arquivoProprio, texto),
                        kExitPortUnavailable};
}

// Fails soft: an address that cannot be found is told through `problem` and the list is still
// returned, so the caller decides what to log. `problem` is cleared first and must not be null.
PeerAllowList commandPortAllowList(const QString& ipControlador, QString* problem) {
    PeerAllowList permitidos;
    problem->clear();
    if (ipControlador.isEmpty()) return permitidos;
    QHostAddress endereco(ipControlador);
    if (endereco.isNull()) {
        // A host name: looked up once, at start (and at a reload).
        const QHostInfo info = QHostInfo::fromName(ipControlador);
        // Only the first address of the answer is taken, so a host with several is served on that
        // one alone. fromName blocks the calling thread until the resolver answers.
        if (!info.addresses().isEmpty()) endereco = info.addresses().first();
    }
    if (endereco.isNull())
        *problem = QStringLiteral(
                       "IPCONTROLADOR \"%1\" não é um endereço conhecido; "
                       "a porta de comandos atende só este computador.")
                       .arg(ipControlador);
    permitidos.add(endereco);
    return permitidos;
}

std::optional<StartRefusal> readCommandListenAddress(const QString& arquivoProprio,
                                                     const ServerSettings& proprio,
                                                     CommandServer& comandos) {
    const QString texto = proprio.controlListenAddress.trimmed();
    // Unset leaves the address the CommandServer already has.
    if (texto.isEmpty()) return std::nullopt;
    QHostAddress endereco;
    if (!endereco.setAddress(texto))
        return StartRefusal{QStringLiteral("[Control] ListenAddress inválido em %1: \"%2\" (um "
                                           "endereço IP deste computador, ou nada).")
                                .arg(arquivoProprio, texto),
                            kExitPortUnavailable};
    comandos.setEnderecoEscuta(endereco);
    return std::nullopt;
}

// Reads the general settings once and uses them for the peers, the status channel and the port.
// Only a port that cannot be opened refuses the start; an unknown IPCONTROLADOR is a warning.
std::optional<StartRefusal> openCommandPort(TDMTop& dm, CommandServer& comandos,
                                            TcpMainAppChannel& portix, EventLog& log) {
    const std::optional<GeneralSettings> configs = dm.Configuracoes(true);
    // -1 stands both for settings that could not be read and for a missing port; `configs` tells
    // them apart when the reason is worded below.
    const int base = configs && configs->portaControlador ? *configs->portaControlador : -1;
    const QString ipControlador = configs ? configs->ipControlador : QString();
    QString problema;
    const PeerAllowList permitidos = commandPortAllowList(ipControlador, &problema);
    if (!problema.isEmpty()) log.warning(lcService(), problema);
    // Set before the port opens, so the first connection already meets the right list.
    comandos.setAllowList(permitidos);
    // The main application's port is 8377 when the setting is not a number.
    portix.setDestino(ipControlador, quint16(base >= 0 ? base : 8377));
    QString motivo;
    // The limit is 65534 because the port opened is one higher: 8377 opens 8378 and 65534 opens
    // 65535, while 65535 would wrap to 0 in quint16.
    if (base < 0 || base > 65534) {
        motivo = configs ? QStringLiteral("PORTACONTROLADOR inválida nas configurações gerais.")
                         : QStringLiteral("As configurações gerais não puderam ser lidas.");
    } else if (comandos.abrir(quint16(base + 1), &motivo)) {
        log.info(lcService(), QStringLiteral("Porta de comandos %1 aberta em %2.")
                                  .arg(comandos.porta())
                                  .arg(comandos.enderecoEscuta().toString()));
        return std::nullopt;
    }
    // Without it the main application cannot reach the server: the start ends here.
    return StartRefusal{
        QStringLiteral("Não foi possível abrir a porta de comunicação com as estações. ") + motivo,
        kExitPortUnavailable};
}

std::optional<StartRefusal> startHealthEndpoint(HealthServer& saude, const ServerSettings& proprio,
                                                EventLog& log) {
    bool comSaude = false;
    quint16 porta = 0;
    if (auto recusa = readHealthPort(proprio, &porta)) return recusa;
    QString motivo;
    // No port is set, so nothing listens, but the start goes on to the watchdog below, which does
    // not depend on the health port.
    if (porta == 0) {
    } else if (!saude.listen(porta, &motivo)) {
        return StartRefusal{motivo, kExitPortUnavailable};
    } else {
        comSaude = true;
        log.info(lcService(),
                 QStringLiteral("Saúde e métricas em http://127.0.0.1:%1/health e /metrics.")
                     .arg(saude.port()));
    }
    const int vigia = systemd::watchdogPingIntervalMs();
    // The beat is the watchdog's interval but at most one second: 15000 gives 1000 and 400 gives
    // 400. Without a watchdog it runs only for an open health port, and with neither it is not
    // started.
    if (vigia > 0)
        saude.startHeartbeat(qMin(vigia, 1000), [] { systemd::notifyWatchdog(); });
    else if (comSaude)
        saude.startHeartbeat(1000);
    return std::nullopt;
}

// The caller must look at settings->port: 0 with no refusal means there is no console to start.
// After a refusal the settings may be partly filled and should not be used.
std::optional<StartRefusal> readConsoleSettings(const QString& home, const ServerSettings& proprio,
                                                ConsoleSettings* settings) {
    *settings = ConsoleSettings{};
    const QString& arquivoProprio = proprio.file;
    const auto recusa = [&](const QString& motivo) {
        return StartRefusal{QStringLiteral("[Console] em %1: %2").arg(arquivoProprio, motivo),
                            kExitPortUnavailable};
    };
    const QString& porta = proprio.consolePort;
    if (porta.isEmpty()) return std::nullopt;
    bool ok = false;
    const int numero = porta.toInt(&ok);
    if (!ok || numero < 1 || numero > 65535)
        return recusa(QStringLiteral("Port inválida: \"%1\" (de 1 a 65535, ou nada para não "
                                     "abrir o console web).")
                          .arg(porta));
    settings->port = quint16(numero);
    const QString& endereco = proprio.consoleAddress;
    // An empty Address skips setAddress and keeps the loopback default of ConsoleSettings.
    if (!endereco.isEmpty() && !settings->address.setAddress(endereco))
        return recusa(QStringLiteral("Address inválido: \"%1\" (um endereço IP deste computador; "
                                     "nada para só este computador).")
                          .arg(endereco));
    const QDir pasta(home);
    const QString& certificado = proprio.consoleCertificate;
    const QString& chave = proprio.consoleKey;
    // True when exactly one of the two is given; both or neither pass.
    if (certificado.isEmpty() != chave.isEmpty())
        return recusa(
            QStringLiteral("Certificate e Key vão juntos (os dois arquivos PEM, ou "
                           "nenhum)."));
    if (!certificado.isEmpty()) {
        // A relative path is taken from the home, so with home /srv/zelvar "tls/cert.pem" becomes
        // /srv/zelvar/tls/cert.pem; an absolute path stays as it is. Whether the files exist is
        // not checked here.
        settings->certificate = pasta.absoluteFilePath(certificado);
        settings->key = pasta.absoluteFilePath(chave);
    }
    return std::nullopt;
}

QString noConsoleUsersText(const QString& home) {
    return QStringLiteral(
               "O console web não tem usuários: ninguém entra até que \"zelvarctl "
               "console-user --home %1 NOME\" crie um.")
        .arg(home);
}

// Expects settings that readConsoleSettings accepted with a port other than 0. Missing users only
// warn, but a failure of TLS or of the port refuses the start.
std::optional<StartRefusal> startWebConsole(WebConsole& console, const ConsoleSettings& settings,
                                            const QString& home, EventLog& log) {
    const QString usuarios = ConsoleUsers::pathIn(home);
    QString motivo;
    if (!console.loadUsers(usuarios, &motivo))
        log.warning(lcService(), QStringLiteral("Usuários do console web: ") + motivo);
    if (console.userCount() == 0) log.warning(lcService(), noConsoleUsersText(home));
    // Comes before listen(), so the console does not open without TLS when a certificate was asked
    // for; a certificate that cannot be used ends the start instead of falling back to http.
    if (!settings.certificate.isEmpty() &&
        !console.setTls(settings.certificate, settings.key, &motivo))
        return StartRefusal{QStringLiteral("Console web sem TLS: ") + motivo, kExitPortUnavailable};
    if (!console.listen(settings.address, settings.port, &motivo))
        return StartRefusal{motivo, kExitPortUnavailable};
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 is shown
    // as [::1].
    const QString host = settings.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(settings.address.toString())
                             : settings.address.toString();
    log.info(lcService(),
             QStringLiteral("Console web em %1://%2:%3/ (%4 usuário%5).")
                 .arg(console.tls() ? QStringLiteral("https") : QStringLiteral("http"), host)
                 .arg(console.port())
                 .arg(console.userCount())
                 .arg(console.userCount() == 1 ? QString() : QStringLiteral("s")));
    return std::nullopt;
}

// Hands the settings to the link without opening its port. Problems found while reading them are
// warnings; only an unusable ListenAddress refuses the start.
std::optional<StartRefusal> applyLinkSettings(VexaLinkServer& link, const QString& home,
                                              const ServerSettings& proprio, EventLog& log) {
    // A site key makes every terminal prove it belongs to this site; never logged.
    const LinkSettings conf = readLinkSettings(home, proprio);
    for (const QString& p : conf.problems) log.warning(lcService(), p);
    if (!conf.siteKey.isEmpty()) {
        link.setSiteKey(conf.siteKey);
        // Names where the key came from, not the key.
        log.info(lcService(), QStringLiteral("Chave do local: ") + conf.keySource);
    }
    link.setAllowUnverified(conf.allowUnverified);
    // Returning here leaves the link's own listen address untouched.
    if (conf.listenAddress.isEmpty()) return std::nullopt;
    QHostAddress endereco;
    if (auto recusa = readListenAddress(conf.listenAddress, proprio.file, &endereco)) return recusa;
    link.setListenAddress(endereco);
    log.info(lcService(), QStringLiteral("Porta dos terminais em %1.").arg(endereco.toString()));
    return std::nullopt;
}

}  // namespace zelvar
