#include "data/decision_gateway.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <utility>

#include "common/clock.h"
#include "common/service_metrics.h"
#include "data/access_rules.h"
#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/decision_statement.h"

namespace zelvar {

// One decision between the loop and the gateway's thread.
struct DecisionGateway::Job {
    DecisionRequest request;
    qint64 historyAccepted = 0;
    qint64 askedMs = 0;  // the process clock's tick when asked, on the loop's thread
    // Guarded by Core::mutex.
    bool givenUp = false;
    std::optional<DecisionAnswer> answer;
    // The loop's thread only.
    std::function<void()> wake;
    bool reported = false;  // its answer counted and said (once, however it was taken)
};

// What the loop, the gateway's thread and the tickets share; a ticket may outlive the
// gateway.
struct DecisionGateway::Core {
    mutable QMutex mutex;
    QWaitCondition changed;
    // Guarded by `mutex`.
    std::deque<std::shared_ptr<Job>> queue;
    // Badges whose decision a connection is asking now.
    QSet<QString> deciding;
    qint64 settled = 0;
    bool stopping = false;
    bool connectionLost = false;
    DatabaseSettings settings;
    qint64 startedMs = 0;
    // The loop's thread only.
    LogSink log;
    bool timingOut = false;
    double deadlineSeconds = kDefaultDeadlineSeconds;

    void say(QtMsgType level, const QString& text) const {
        if (log) log.write(level, text);
    }

    // With `mutex` held: the first decision queued that may run now, taken out of the
    // queue, its badge marked as being decided. One whose history is not settled yet, or
    // whose badge is being decided, waits, and so do the later ones of its badge.
    std::shared_ptr<Job> takeReady() {
        QSet<QString> held;
        for (auto it = queue.begin(); it != queue.end();) {
            if ((*it)->givenUp) {
                it = queue.erase(it);
                continue;
            }
            const QString& badge = (*it)->request.entrada.cracha;
            if (deciding.contains(badge) || held.contains(badge) ||
                settled < (*it)->historyAccepted) {
                held.insert(badge);
                ++it;
                continue;
            }
            std::shared_ptr<Job> job = std::move(*it);
            queue.erase(it);
            deciding.insert(badge);
            return job;
        }
        return nullptr;
    }
};

// On the loop's thread, once per answer taken.
void DecisionGateway::report(Core& core, Job& job, const DecisionAnswer& answer) {
    if (job.reported) return;
    job.reported = true;
    serviceMetrics().recordDatabaseCall(answer.databaseMicros);
    if (!answer.failure.isEmpty()) {
        core.say(QtWarningMsg, QStringLiteral("Falha ao consultar o acesso do crachá %1: %2")
                                   .arg(job.request.entrada.cracha, answer.failure));
    } else if (core.timingOut) {
        core.timingOut = false;
        core.say(QtInfoMsg,
                 QStringLiteral("Banco de dados voltou a responder às decisões de acesso."));
    }
}

class DecisionGateway::Ticket final : public PendingDecision {
  public:
    Ticket(std::shared_ptr<Core> core, std::shared_ptr<Job> job, double deadline)
        : core_(std::move(core)), job_(std::move(job)), deadline_(deadline) {}
    ~Ticket() override { giveUp(); }

    std::optional<DecisionAnswer> answer() const override {
        std::optional<DecisionAnswer> a;
        {
            QMutexLocker lock(&core_->mutex);
            a = job_->answer;
        }
        // A step may take the answer before its wake-up comes, and drop the ticket: the
        // answer is counted and said here then, not lost with the wake-up.
        if (a) report(*core_, *job_, *a);
        return a;
    }
    double deadline() const override { return deadline_; }
    void expire() override {
        giveUp();
        if (core_->timingOut) return;
        core_->timingOut = true;
        core_->say(QtWarningMsg,
                   QStringLiteral("Banco de dados não respondeu a tempo (limite de %1 ms) à "
                                  "decisão de acesso do crachá %2; acessos recusados por falha "
                                  "até que volte a responder.")
                       .arg(qRound64(core_->deadlineSeconds * 1000))
                       .arg(job_->request.entrada.cracha));
    }

  private:
    void giveUp() {
        job_->wake = nullptr;
        {
            QMutexLocker lock(&core_->mutex);
            job_->givenUp = true;
        }
        core_->changed.wakeAll();
    }

    std::shared_ptr<Core> core_;
    std::shared_ptr<Job> job_;
    double deadline_;
};

DecisionGateway::DecisionGateway(LogSink log, QObject* parent)
    : QObject(parent), core_(std::make_shared<Core>()) {
    core_->log = std::move(log);
}

DecisionGateway::~DecisionGateway() {
    stop();
    // A ticket that outlives the gateway logs nothing.
    core_->log = {};
}

void DecisionGateway::start(const DatabaseSettings& settings) {
    stop();
    {
        QMutexLocker lock(&core_->mutex);
        core_->settings = settings;
        core_->startedMs = clock().tickMs();
        core_->stopping = false;
        core_->connectionLost = false;
    }
    for (int i = 0; i < connections_; ++i) {
        threads_.emplace_back(QThread::create([this] { run(); }));
        threads_.back()->start();
    }
}

void DecisionGateway::stop() {
    if (threads_.empty()) return;
    {
        QMutexLocker lock(&core_->mutex);
        core_->stopping = true;
    }
    core_->changed.wakeAll();
    for (const auto& t : threads_) t->wait();
    threads_.clear();
    QMutexLocker lock(&core_->mutex);
    core_->queue.clear();
    core_->deciding.clear();
}

bool DecisionGateway::running() const {
    return !threads_.empty();
}

void DecisionGateway::setConnections(int count) {
    connections_ = std::clamp(count, 1, kMaxConnections);
}

std::unique_ptr<PendingDecision> DecisionGateway::submit(const DecisionRequest& request,
                                                         qint64 historyAccepted,
                                                         std::function<void()> wake) {
    core_->deadlineSeconds = deadlineSeconds_;
    auto job = std::make_shared<Job>();
    job->request = request;
    job->historyAccepted = historyAccepted;
    job->askedMs = clock().tickMs();
    job->wake = std::move(wake);
    QString refused;
    {
        QMutexLocker lock(&core_->mutex);
        std::erase_if(core_->queue, [](const std::shared_ptr<Job>& j) { return j->givenUp; });
        if (threads_.empty())
            refused = QStringLiteral("banco de dados desconectado");
        else if (int(core_->queue.size()) >= kMaxQueued)
            refused = QStringLiteral("fila de decisões cheia (%1)").arg(kMaxQueued);
        if (refused.isEmpty()) {
            core_->queue.push_back(job);
        } else {
            DecisionAnswer failed;
            failed.failure = refused;
            job->answer = std::move(failed);
        }
    }
    // One connection can take it; the others sleep on.
    if (refused.isEmpty())
        core_->changed.wakeOne();
    else
        core_->say(QtWarningMsg, QStringLiteral("Falha ao consultar o acesso do crachá %1: %2")
                                     .arg(request.entrada.cracha, refused));
    const double deadline = double(clock().tickMs()) / 1000.0 + deadlineSeconds_;
    return std::make_unique<Ticket>(core_, std::move(job), deadline);
}

void DecisionGateway::historySettled(qint64 count) {
    {
        QMutexLocker lock(&core_->mutex);
        if (count <= core_->settled) return;
        core_->settled = count;
    }
    core_->changed.wakeAll();
}

bool DecisionGateway::degraded() const {
    if (core_->timingOut) return true;
    QMutexLocker lock(&core_->mutex);
    return core_->connectionLost;
}

void DecisionGateway::deliver(const std::shared_ptr<Job>& job) {
    std::optional<DecisionAnswer> answer;
    {
        QMutexLocker lock(&core_->mutex);
        // Given up at its deadline: the late answer is dropped.
        if (job->givenUp) return;
        answer = job->answer;
    }
    if (!answer) return;
    report(*core_, *job, *answer);
    if (job->wake) job->wake();
}

void DecisionGateway::run() {
    const QString name = QStringLiteral("zelvar-decisions-") + QUuid::createUuid().toString();
    Core& core = *core_;
    {
        QSqlDatabase db;
        // The procedure asked on this connection's attachment; through Qt's driver only
        // when the attachment could not be taken.
        DecisionStatement statement;
        // Opened at once, and reopened at most once per interval while it is lost. The
        // interval is counted on the process clock, as the loop read it when it asked.
        std::optional<qint64> lastOpenMs;
        const auto open = [&](QString* why, qint64 nowMs) {
            if (lastOpenMs && nowMs - *lastOpenMs < kReconnectIntervalMs) {
                *why = QStringLiteral("banco de dados desconectado");
                return false;
            }
            lastOpenMs = nowMs;
            DatabaseSettings settings;
            {
                QMutexLocker lock(&core.mutex);
                settings = core.settings;
            }
            statement.reset();
            if (!openDatabase(name, settings, why)) return false;
            db = QSqlDatabase::database(name, false);
            QString ignored;
            statement.attach(db, &ignored);
            return true;
        };
        const auto decide = [&](const LiberaAcessoEntrada& entrada, LiberaAcessoSaida& saida,
                                QString* why, const std::function<bool()>& wanted) {
            if (statement.attached()) return statement.run(entrada, saida, why, wanted);
            return LiberaAcessoPedestre(db, entrada, saida, why, wanted);
        };
        QString why;
        qint64 startedMs = 0;
        {
            QMutexLocker lock(&core.mutex);
            startedMs = core.startedMs;
        }
        open(&why, startedMs);

        for (;;) {
            std::shared_ptr<Job> job;
            {
                QMutexLocker lock(&core.mutex);
                // The passages accepted before a decision was asked go first.
                while (!core.stopping && !(job = core.takeReady())) core.changed.wait(&core.mutex);
            }
            if (!job) break;

            const auto wanted = [&core, &job] {
                QMutexLocker lock(&core.mutex);
                return !job->givenUp;
            };
            DecisionAnswer answer;
            QElapsedTimer took;
            took.start();
            why.clear();
            if (db.isOpen() || open(&why, job->askedMs)) {
                answer.resultado = decide(job->request.entrada, answer.saida, &why, wanted);
                // A connection lost since the last decision is reopened, and the decision
                // asked once more.
                if (answer.resultado == kResultadoFalhaAcesso && !why.isEmpty() && wanted() &&
                    !databaseAnswers(db) && open(&why, job->askedMs)) {
                    answer.saida = {};
                    why.clear();
                    answer.resultado = decide(job->request.entrada, answer.saida, &why, wanted);
                }
            }
            if (answer.resultado == kResultadoFalhaAcesso && !why.isEmpty()) answer.failure = why;
            const bool lost = !answer.failure.isEmpty() && !databaseAnswers(db);
            if (job->request.checkScheduledRelease && answer.failure.isEmpty()) {
                int resultado = answer.resultado;
                LiberacaoAgendamento(resultado, answer.saida.codPedestre, db);
                answer.resultado = quint8(resultado & 0xFF);
            }
            answer.databaseMicros = took.nsecsElapsed() / 1000;
            bool waiting = false;
            {
                QMutexLocker lock(&core.mutex);
                core.connectionLost = lost;
                core.deciding.remove(job->request.entrada.cracha);
                if (!job->givenUp) job->answer = std::move(answer);
                waiting = !core.queue.empty();
            }
            // The badge's next decision may run now.
            if (waiting) core.changed.wakeAll();
            if (!job->answer) continue;
            QMetaObject::invokeMethod(
                this, [this, job] { deliver(job); }, Qt::QueuedConnection);
        }
        statement.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace zelvar
