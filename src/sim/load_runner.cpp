#include "sim/load_runner.h"

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "protocol/constantes.h"
#include "sim/simulator.h"

namespace zelvar::sim {

qint64 percentile(QList<qint64> samples, double p) {
    if (samples.isEmpty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Ranks count from 1: with 10 samples p99 gives ceil(9.9) = 10, so index 9. p = 0 gives rank
    // 0, which the clamp below lifts to index 0.
    const int rank = int(std::ceil(p / 100.0 * samples.size()));
    return samples[qBound(0, rank - 1, int(samples.size()) - 1)];
}

QString LoadRunner::Report::text() const {
    auto ms = [](qint64 us) { return QString::number(double(us) / 1000.0, 'f', 2); };
    return QStringLiteral(
               "reads %1, released %2, refused %3, unanswered %4 in %5 s; read-to-release "
               "ms: p50 %6, p90 %7, p99 %8, max %9")
        .arg(reads)
        .arg(released)
        .arg(refused)
        .arg(unanswered)
        .arg(seconds, 0, 'f', 2)
        .arg(ms(p50), ms(p90), ms(p99), ms(max));
}

LoadRunner::LoadRunner(Simulator& sim, double readsPerSecond, QStringList cards, QObject* parent)
    : QObject(parent), sim_(sim), rate_(readsPerSecond), cards_(std::move(cards)) {
    if (cards_.isEmpty()) cards_.append(QStringLiteral("1001"));
    connect(&sim_, &Simulator::commandHandled, this, &LoadRunner::onCommand);
    // A terminal that lost its server has its read unanswered, and is free again for the
    // next once it is online (with the same server or another).
    for (SimTerminal* t : sim_.terminals()) {
        const int numero = t->numero();
        connect(&t->endpoint(), &TerminalEndpoint::disconnected, this, [this, numero] {
            if (pending_.remove(numero)) ++lost_;
        });
    }
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &LoadRunner::step);
    since_.start();
}

void LoadRunner::start(int seconds, int graceMs) {
    startMs_ = clock().tickMs();
    endMs_ = startMs_ + qint64(seconds) * 1000;
    graceMs_ = graceMs;
    since_.restart();
    timer_.start();
}

void LoadRunner::step() {
    const qint64 now = clock().tickMs();
    if (now >= endMs_) {
        if (timer_.isActive() && (pending_.isEmpty() || now >= endMs_ + graceMs_)) {
            timer_.stop();
            emit finished();
        }
        return;
    }
    const auto terminals = sim_.terminals();
    if (terminals.isEmpty()) return;
    // A read the server never answered (one that reached it while it was still setting
    // the terminal up after a reconnection, say) is given up after the terminal's own
    // limit, as a terminal does, and the terminal reads again.
    for (auto it = issuedAtMs_.begin(); it != issuedAtMs_.end();) {
        if (now - it.value() < kAnswerLimitMs || !pending_.contains(it.key())) {
            it = pending_.contains(it.key()) ? std::next(it) : issuedAtMs_.erase(it);
            continue;
        }
        pending_.remove(it.key());
        ++lost_;
        it = issuedAtMs_.erase(it);
    }
    const int due = int(rate_ * double(now - startMs_) / 1000.0);
    // One pass over the fleet at most: terminals busy or offline are skipped.
    for (int tries = 0; issued_ < due && tries < terminals.size(); ++tries) {
        SimTerminal* t = terminals[next_ % terminals.size()];
        ++next_;
        if (pending_.contains(t->numero()) || !t->model().online() || t->model().released())
            continue;
        const QString card = cards_[issued_ % cards_.size()];
        if (!t->model().read(card, 1).isEmpty()) continue;
        pending_.insert(t->numero(), since_.nsecsElapsed());
        issuedAtMs_.insert(t->numero(), now);
        t->flush();
        ++issued_;
        tries = -1;
    }
}

void LoadRunner::onCommand(int numero, quint8 comando) {
    // The first answering command removes the entry, so a long beep after the red LED is not
    // counted as a second refusal.
    if (!pending_.contains(numero)) return;
    switch (comando) {
        case CMD::CMD_LIBERA_CATRACA_SENTIDO1:
        case CMD::CMD_LIBERA_CATRACA_SENTIDO2:
        case CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS:
            answered(numero, true);
            break;
        case CMD::CMD_ACIONAR_RELE1: {
            // A door opens with its relay; a turnstile's relay is not its release.
            const SimTerminal* t = sim_.terminal(numero);
            if (t && t->model().fleetEntry().setup == RelaySetup::Door) answered(numero, true);
            break;
        }
        case CMD::CMD_ACIONAR_LED_VERMELHO:
        case CMD::CMD_ACIONAR_BIP_LONGO:
            answered(numero, false);
            break;
        default:
            break;
    }
}

void LoadRunner::answered(int numero, bool released) {
    const qint64 now = since_.nsecsElapsed();
    const qint64 sent = pending_.take(numero);
    lastAnswerNs_ = now;
    if (released)
        latencies_.append((now - sent) / 1000);
    else
        ++refused_;
}

LoadRunner::Report LoadRunner::report() const {
    Report r;
    r.reads = issued_;
    r.released = int(latencies_.size());
    r.refused = refused_;
    r.unanswered = int(pending_.size()) + lost_;
    r.p50 = percentile(latencies_, 50);
    r.p90 = percentile(latencies_, 90);
    r.p99 = percentile(latencies_, 99);
    r.max = percentile(latencies_, 100);
    r.seconds = double(lastAnswerNs_) / 1e9;
    return r;
}

}  // namespace zelvar::sim
