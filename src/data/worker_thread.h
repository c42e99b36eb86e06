#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <memory>

namespace zelvar {

// The thread of a gateway that serves a queue until told to stop: started with the loop
// it runs, stopped by setting the owner's stop flag under the owner's lock, waking it and
// waiting for its end. The flag, the lock and the condition are the owner's, shared with
// whoever queues work.
class WorkerThread {
  public:
    WorkerThread(QMutex& mutex, QWaitCondition& changed, bool& stopping)
        : mutex_(mutex), changed_(changed), stopping_(stopping) {}
    ~WorkerThread() { stop(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Stops the thread that runs (if any), clears the flag and starts `run` on a new one.
    void start(std::function<void()> run);
    // Sets the flag, wakes the thread and waits until it ends; nothing when none runs.
    void stop();
    bool running() const { return thread_ != nullptr; }
    // The thread while it runs; null otherwise.
    const QThread* thread() const { return thread_.get(); }

  private:
    QMutex& mutex_;
    QWaitCondition& changed_;
    bool& stopping_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace zelvar
