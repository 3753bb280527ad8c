/*
 * Spreads a job's numbered parts over helper threads and the calling thread, which returns from
 * run once all parts are done; the mutex guards the job's state.
 */
#include "WorkerPool.h"

namespace streamer {

WorkerPool::WorkerPool(int helpers) {
    for (int i = 0; i < helpers; ++i)
        helpers_.emplace_back(&WorkerPool::serve, this);
}

WorkerPool::~WorkerPool() {
    {
        // Set under the lock, so a helper about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workArrived_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void WorkerPool::run(int count, const std::function<void(int)>& part) {
    if (count <= 0)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    part_ = &part;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    if (count > 1 && !helpers_.empty())
        workArrived_.notify_all();
    runParts(lock);
    // Helpers may still be inside their last parts, using the caller's function through part_.
    jobFinished_.wait(lock, [this] { return unfinished_ == 0; });
    part_ = nullptr;
    count_ = 0;
}

void WorkerPool::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workArrived_.wait(lock, [this] { return stopping_ || next_ < count_; });
        if (stopping_)
            return;
        runParts(lock);
    }
}

void WorkerPool::runParts(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        int index = next_++;
        const std::function<void(int)>& part = *part_;
        // Unlocked during the part, so other threads can take the next index meanwhile.
        lock.unlock();
        part(index);
        lock.lock();
        if (--unfinished_ == 0)
            jobFinished_.notify_all();
    }
}

}  // namespace streamer
