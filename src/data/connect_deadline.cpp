#include "data/connect_deadline.h"

#include <QSqlError>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "data/db_helpers.h"

namespace zelvar {

struct ConnectAttempt::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool succeeded = false;
    QString error;
};

ConnectAttempt::ConnectAttempt(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<ConnectAttempt> ConnectAttempt::start(QSqlDatabase db) {
    auto state = std::make_shared<State>();
    if (!db.isValid()) {
        state->finished = true;
        state->error = QStringLiteral("conexão inválida");
        return std::make_shared<ConnectAttempt>(state);
    }
    // Detached: nobody may be made to wait for it, not even at the end of the process (which
    // then ends without waiting for a blocked client library). It keeps the state alive and
    // its copy of the connection only until the attempt is over; the copy goes before the
    // attempt is told over, so the caller is then the only owner again.
    std::thread([state, db = std::move(db)]() mutable {
        const bool ok = db.open();
        const QString why = ok ? QString() : databaseErrorText(db.lastError());
        db = QSqlDatabase();
        {
            const std::lock_guard lock(state->mutex);
            state->finished = true;
            state->succeeded = ok;
            state->error = why;
        }
        state->changed.notify_all();
    }).detach();
    return std::make_shared<ConnectAttempt>(std::move(state));
}

bool ConnectAttempt::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [this] { return state_->finished; });
}

bool ConnectAttempt::finished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool ConnectAttempt::succeeded() const {
    const std::lock_guard lock(state_->mutex);
    return state_->succeeded;
}

QString ConnectAttempt::error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

}  // namespace zelvar
