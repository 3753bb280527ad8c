// A few threads, started once and kept, that share out the parts of a job
// with the thread that hands it over: the scaler's bands of a large changed
// area. Starting threads for every area cost a clone and a join each time,
// many times a second.
// run() is called by one thread at a time (the video thread); the pool's own
// threads only ever run the parts of the job in hand.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace streamer {

class WorkerPool {
public:
    // helpers threads besides the caller's; none runs every job on the caller.
    explicit WorkerPool(int helpers);
    // Joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // How many parts can run at once, the caller's thread included.
    int threads() const { return static_cast<int>(helpers_.size()) + 1; }
    // Calls part(0) .. part(count - 1), each once, on the caller's thread and
    // the helpers at once; returns when all have returned. The caller takes
    // parts too, so a job never waits for a helper that is slow to wake.
    void run(int count, const std::function<void(int)>& part);

private:
    void serve();
    // Runs parts of the job in hand until none is left to start.
    void runParts(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable jobFinished_;
    const std::function<void(int)>* part_ = nullptr;
    int count_ = 0;
    int next_ = 0;        // the next part to start
    int unfinished_ = 0;  // parts started or not, that have not returned
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace streamer
