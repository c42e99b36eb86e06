/*
 * Carries out the start steps that claim the home folder and open the command and health ports.
 * Their failures are treated differently: a home that cannot be reserved comes back as a refusal
 * with an exit code for the caller to act on, while the port steps return nothing and leave their
 * outcome in the log. The port steps build on objects the caller owns and passes by reference.
 */
#include "startup_steps.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSettings>

#include "common/event_log.h"
#include "control/command_server.h"
#include "control/main_app_channel.h"
#include "control/peer_allow_list.h"
#include "data/dm_top.h"
#include "service/health_server.h"
#include "service/home_lock.h"
#include "service/systemd_service.h"
#include "ui/user_interface.h"

namespace zelvar {

std::optional<StartRefusal> reserveHome(HomeLock& lock) {
    switch (lock.acquire()) {
        case HomeLock::Outcome::Acquired:
            return std::nullopt;
        case HomeLock::Outcome::HeldByAnother: {
            // The holder's PID may be unknown. The text then gets an empty string in its place, so
            // the sentence still reads well without the parenthesis.
            const QString pid =
                lock.holderPid() ? QStringLiteral(" (PID %1)").arg(*lock.holderPid()) : QString();
            return StartRefusal{
                QStringLiteral("Outro servidor já está em execução nesta pasta%1: %2")
                    .arg(pid, QFileInfo(lock.path()).absolutePath()),
                kExitAnotherServer};
        }
        // Leaves the switch for the return below, which carries the lock's own error text and a
        // different exit code from that of a running server.
        case HomeLock::Outcome::Failed:
            break;
    }
    return StartRefusal{QStringLiteral("Não foi possível reservar a pasta para este servidor "
                                       "(%1): %2")
                            .arg(lock.path(), lock.error()),
                        kExitHomeNotLockable};
}

void openCommandPort(TDMTop& dm, CommandServer& comandos, TcpMainAppChannel& portix,
                     UserInterface& ui, EventLog& log) {
    const std::optional<GeneralSettings> configs = dm.Configuracoes(true);
    // Missing settings and a missing port both become -1, which the range test further down
    // rejects.
    const int base = configs && configs->portaControlador ? *configs->portaControlador : -1;
    const QString ipControlador = configs ? configs->ipControlador : QString();
    PeerAllowList permitidos;
    if (!ipControlador.isEmpty()) {
        QHostAddress endereco(ipControlador);
        if (endereco.isNull()) {
            // A host name: looked up once, at start.
            const QHostInfo info = QHostInfo::fromName(ipControlador);
            if (!info.addresses().isEmpty()) endereco = info.addresses().first();
        }
        if (endereco.isNull())
            log.Gravalog(QStringLiteral("IPCONTROLADOR \"%1\" não é um endereço conhecido; "
                                        "a porta de comandos atende só este computador.")
                             .arg(ipControlador));
        permitidos.add(endereco);
    }
    // The list is set before abrir() opens the port, so it already applies to the first
    // connection.
    comandos.setAllowList(permitidos);
    // The main application's port is 8377 when the setting is not a number.
    portix.setDestino(ipControlador, quint16(base >= 0 ? base : 8377));
    // Preset for the case where abrir() is never called: the range tests come first and skip it.
    // With 8377 the port is 8378; 65535 is refused because adding 1 would not fit in a quint16.
    QString motivo = QStringLiteral("PORTACONTROLADOR inválida nas configurações gerais");
    if (base < 0 || base > 65534 || !comandos.abrir(quint16(base + 1), &motivo)) {
        ui.informaErro(
            QStringLiteral("Não foi possível abrir a porta de comunicação com as estações."));
        log.Gravalog(motivo);
    } else {
        log.Gravalog(QStringLiteral("Porta de comandos %1 aberta em %2.")
                         .arg(comandos.porta())
                         .arg(comandos.enderecoEscuta().toString()));
    }
}

void startHealthEndpoint(HealthServer& saude, const QString& arquivoProprio, EventLog& log) {
    bool comSaude = false;
    const QSettings proprio(arquivoProprio, QSettings::IniFormat);
    // Read as text to tell an empty setting from a wrong one: " 9100 " is trimmed and accepted,
    // "abc" is logged as invalid, and an empty value turns the endpoint off without a log line.
    const QString texto = proprio.value(QStringLiteral("Health/Port")).toString().trimmed();
    bool ok = false;
    const int porta = texto.toInt(&ok);
    QString motivo;
    if (texto.isEmpty()) {
    } else if (!ok || porta < 1 || porta > 65535) {
        log.Gravalog(
            QStringLiteral("[Health] Port inválida em %1: %2; saúde e métricas desligadas.")
                .arg(arquivoProprio, texto));
    } else if (!saude.listen(quint16(porta), &motivo)) {
        log.Gravalog(motivo);
    } else {
        comSaude = true;
        log.Gravalog(QStringLiteral("Saúde e métricas em http://127.0.0.1:%1/health e /metrics.")
                         .arg(saude.port()));
    }
    // The heartbeat is also needed without a health port when a watchdog interval is set. An
    // interval of 15000 ms is cut to a beat each 1000 ms, one of 400 ms stays at 400.
    const int vigia = systemd::watchdogPingIntervalMs();
    if (vigia > 0)
        saude.startHeartbeat(qMin(vigia, 1000), [] { systemd::notifyWatchdog(); });
    else if (comSaude)
        saude.startHeartbeat(1000);
}

}  // namespace zelvar
