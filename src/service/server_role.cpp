/*
 * Keeps one server's role, active or standby, in step with its lease. readFailoverSettings decides
 * whether the server belongs to a pair at all. In a pair, the lease object reports changes through
 * queued signals, and a timer on the event loop also polls it. Both paths end in onRoleChanged or
 * stepDown, which flip active_ and call the hooks that start or stop communication. The hooks must
 * therefore be set before start(), since the lease may be taken at any moment after it.
 */
#include "service/server_role.h"

#include <QSettings>

#include "service/health_report.h"

namespace zelvar {

// An empty result has two meanings, told apart by `problem`: left untouched, the server runs
// alone; filled in, a value is set but unusable, and runServer ends the start. A caller that
// ignores `problem` would take a mistyped number for a server alone and run it without a lease.
std::optional<FailoverSettings> readFailoverSettings(const QString& ownSettingsFile,
                                                     QString* problem) {
    const QSettings ini(ownSettingsFile, QSettings::IniFormat);
    const QVariant numero = ini.value(QStringLiteral("Failover/Server"));
    if (!numero.isValid() || numero.toString().trimmed().isEmpty()) return std::nullopt;
    FailoverSettings s;
    bool ok = false;
    s.server = numero.toString().trimmed().toInt(&ok);
    // With kMaxServers at 8, "8" passes, while "0", "9" and "abc" are refused; "abc" fails through
    // ok, because toInt returns 0 for it.
    if (!ok || s.server < 1 || s.server > FailoverSettings::kMaxServers) {
        if (problem)
            *problem = QStringLiteral("[Failover] Server inválido (%1): use de 1 a %2.")
                           .arg(numero.toString())
                           .arg(FailoverSettings::kMaxServers);
        return std::nullopt;
    }
    const QVariant tempo = ini.value(QStringLiteral("Failover/LeaseMs"));
    // Without the key, leaseMs keeps its default. A key that is present but blank is not skipped
    // as it is for Server: it fails the conversion and is refused.
    if (tempo.isValid()) {
        const qint64 ms = tempo.toString().trimmed().toLongLong(&ok);
        if (!ok || ms < LeaseRules::kMinLeaseMs || ms > 600'000) {
            if (problem)
                *problem = QStringLiteral("[Failover] LeaseMs inválido (%1): use de %2 a 600000.")
                               .arg(tempo.toString())
                               .arg(LeaseRules::kMinLeaseMs);
            return std::nullopt;
        }
        s.leaseMs = ms;
    }
    return s;
}

ServerRole::ServerRole(const FailoverSettings& settings, DatabaseSettings database, LogSink log,
                       QObject* parent)
    : QObject(parent),
      log_(std::move(log)),
      lease_(settings.server, settings.leaseMs, std::move(database)) {
    // Queued, so the slot runs later on this object's event loop and not inside the emitting call.
    // The lease may have changed again by then, which is why onRoleChanged asks it once more.
    connect(&lease_, &ServerLease::roleChanged, this, &ServerRole::onRoleChanged,
            Qt::QueuedConnection);
    connect(
        &lease_, &ServerLease::problemChanged, this,
        [this](const QString& why) {
            if (why.isEmpty())
                log_.info(QStringLiteral("Servidor %1: a concessão é lida de novo no banco de "
                                         "dados.")
                              .arg(lease_.self()));
            else
                log_.warning(QStringLiteral("Servidor %1: não foi possível ler a concessão no "
                                            "banco de dados (%2); tentando a cada segundo.")
                                 .arg(lease_.self())
                                 .arg(why));
        },
        Qt::QueuedConnection);
    // A server paused or cut off learns only late from its thread that its lease ran out:
    // the loop looks by itself, on its own clock, several times a second.
    watch_.setInterval(250);
    connect(&watch_, &QTimer::timeout, this, &ServerRole::checkStillActive);
}

ServerRole::~ServerRole() = default;

void ServerRole::start() {
    log_.info(QStringLiteral("Servidor %1 de um par: em espera até obter a concessão (tempo da "
                             "concessão %2 ms).")
                  .arg(lease_.self())
                  .arg(lease_.leaseMs()));
    lease_.start();
    watch_.start();
}

void ServerRole::stop(int timeoutMs) {
    watch_.stop();
    // Read before the release, so that the message below appears only if a lease was held when the
    // stop began.
    const bool had = lease_.generation() != 0;
    lease_.stopAndRelease(timeoutMs);
    if (had)
        log_.info(QStringLiteral("Servidor %1: concessão devolvida; o outro servidor assume.")
                      .arg(lease_.self()));
    active_ = false;
}

QString ServerRole::standbyText() const {
    if (active_) return {};
    const int ativo = lease_.holderSeen();
    // The holder last seen can be this server while active_ is still false, for example before the
    // queued signal is handled. Naming it as the active one would contradict the standby answer.
    if (ativo == 0 || ativo == lease_.self())
        return QStringLiteral("Servidor %1 em espera: nenhum servidor ativo no momento.")
            .arg(lease_.self());
    return QStringLiteral("Servidor %1 em espera: o servidor ativo é o %2.")
        .arg(lease_.self())
        .arg(ativo);
}

JournalWriter::Fence ServerRole::fence() const {
    // The returned function keeps a bare pointer to lease_, so it must not be called after this
    // ServerRole is destroyed.
    const ServerLease* lease = &lease_;
    return [lease](QSqlDatabase db, QString* why) { return lease->fenceWrite(db, why); };
}

void ServerRole::fill(HealthSnapshot& s) const {
    s.role = active_ ? QStringLiteral("active") : QStringLiteral("standby");
    // Follows active_, the loop's own view, so role and generation agree within a snapshot: a
    // standby reports 0.
    s.leaseGeneration = active_ ? lease_.generation() : 0;
}

void ServerRole::onRoleChanged(bool active, qint64 generation, const QString& why) {
    if (!active) {
        stepDown(why);
        return;
    }
    // Taken and perhaps lost again before the loop heard: the thread's word is the latest.
    if (active_ || !lease_.mayAct()) return;
    active_ = true;
    log_.info(QStringLiteral("Servidor %1 ativo (geração %2): %3; iniciando a comunicação com os "
                             "terminais.")
                  .arg(lease_.self())
                  .arg(generation)
                  .arg(why));
    if (hooks_.tellMainApp)
        hooks_.tellMainApp(QStringLiteral("Servidor ativo: %1").arg(lease_.self()));
    if (hooks_.startCommunication) hooks_.startCommunication();
}

void ServerRole::checkStillActive() {
    if (active_ && !lease_.mayAct())
        stepDown(QStringLiteral("a concessão não foi renovada a tempo"));
    else if (!active_ && lease_.mayAct())
        // Stood down while the renewals were late, and nobody took the lease meanwhile.
        onRoleChanged(true, lease_.generation(), QStringLiteral("a concessão foi renovada"));
    else if (!active_ && hooks_.communicating && hooks_.communicating()) {
        // Started by hand (the window, the web console) while standby: the terminals are
        // the active server's.
        log_.warning(QStringLiteral("Servidor %1 em espera: a comunicação com os terminais só "
                                    "é iniciada pelo servidor ativo.")
                         .arg(lease_.self()));
        if (hooks_.stopCommunication) hooks_.stopCommunication();
    }
}

void ServerRole::stepDown(const QString& why) {
    // The queued signal and the timer can both report the same loss; the second finds active_
    // already false and ends here, so the hooks run once per loss.
    if (!active_) return;
    active_ = false;
    log_.warning(QStringLiteral("Servidor %1 em espera: %2; os terminais passam ao outro "
                                "servidor.")
                     .arg(lease_.self())
                     .arg(why));
    if (hooks_.stopCommunication) hooks_.stopCommunication();
    if (hooks_.tellMainApp)
        hooks_.tellMainApp(QStringLiteral("Servidor em espera: %1").arg(lease_.self()));
}

}  // namespace zelvar
