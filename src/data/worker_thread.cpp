/*
 * Keeps at most one loop running, each ended before the next begins.
 */
#include "data/worker_thread.h"

#include <QMutexLocker>
#include <utility>

namespace zelvar {

void WorkerThread::start(std::function<void()> run) {
    stop();
    {
        QMutexLocker lock(&mutex_);
        stopping_ = false;
    }
    thread_.reset(QThread::create(std::move(run)));
    thread_->start();
}

void WorkerThread::stop() {
    if (!thread_) return;
    {
        // A loop testing the flag under this lock cannot miss the wake.
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    changed_.wakeAll();
    thread_->wait();
    thread_.reset();
}

}  // namespace zelvar
