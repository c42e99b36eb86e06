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
    const int rank = int(std::ceil(p / 100.0 * samples.size()));
    return samples[qBound(0, rank - 1, int(samples.size()) - 1)];
}

QString LoadRunner::Report::text() const {
    return QStringLiteral(
               "reads %1, released %2, refused %3, unanswered %4; read-to-release ms: "
               "p50 %5, p90 %6, p99 %7, max %8")
        .arg(reads)
        .arg(released)
        .arg(refused)
        .arg(unanswered)
        .arg(p50)
        .arg(p90)
        .arg(p99)
        .arg(max);
}

LoadRunner::LoadRunner(Simulator& sim, double readsPerSecond, QStringList cards, QObject* parent)
    : QObject(parent), sim_(sim), rate_(readsPerSecond), cards_(std::move(cards)) {
    if (cards_.isEmpty()) cards_.append(QStringLiteral("1001"));
    connect(&sim_, &Simulator::commandHandled, this, &LoadRunner::onCommand);
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &LoadRunner::step);
}

void LoadRunner::start(int seconds) {
    startMs_ = clock().tickMs();
    endMs_ = startMs_ + qint64(seconds) * 1000;
    timer_.start();
}

void LoadRunner::step() {
    const qint64 now = clock().tickMs();
    if (now >= endMs_ && timer_.isActive()) {
        timer_.stop();
        emit finished();
        return;
    }
    const auto terminals = sim_.terminals();
    if (terminals.isEmpty()) return;
    const int due = int(rate_ * double(now - startMs_) / 1000.0);
    // One pass over the fleet at most: terminals busy or offline are skipped.
    for (int tries = 0; issued_ < due && tries < terminals.size(); ++tries) {
        SimTerminal* t = terminals[next_ % terminals.size()];
        ++next_;
        if (pending_.contains(t->numero()) || !t->model().online() || t->model().released())
            continue;
        const QString card = cards_[issued_ % cards_.size()];
        if (!t->model().read(card, 1).isEmpty()) continue;
        t->flush();
        pending_.insert(t->numero(), now);
        ++issued_;
        tries = -1;
    }
}

void LoadRunner::onCommand(int numero, quint8 comando) {
    const auto it = pending_.find(numero);
    if (it == pending_.end()) return;
    if (comando == CMD::CMD_LIBERA_CATRACA_SENTIDO1 ||
        comando == CMD::CMD_LIBERA_CATRACA_SENTIDO2 ||
        comando == CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS) {
        latencies_.append(clock().tickMs() - it.value());
        pending_.erase(it);
    } else if (comando == CMD::CMD_ACIONAR_BIP_LONGO) {
        ++refused_;
        pending_.erase(it);
    }
}

LoadRunner::Report LoadRunner::report() const {
    Report r;
    r.reads = issued_;
    r.released = int(latencies_.size());
    r.refused = refused_;
    r.unanswered = int(pending_.size());
    r.p50 = percentile(latencies_, 50);
    r.p90 = percentile(latencies_, 90);
    r.p99 = percentile(latencies_, 99);
    r.max = percentile(latencies_, 100);
    return r;
}

}  // namespace zelvar::sim
