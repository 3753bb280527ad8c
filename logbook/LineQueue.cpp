/*
 * Producers append entries under the mutex; the worker swaps the whole deque out and writes it
 * unlocked, so a slow appender holds up no push. Lines and tasks share the one deque, which keeps
 * their order. Drops are counted in push and reported by the worker after the batch that had
 * filled the queue.
 */
#include "LineQueue.h"

#include <log4cplus/loglevel.h>

#include <string>

// The thread starts here, so worker_ has to stay the last member: run() uses those declared before
// it.
LineQueue::LineQueue() : worker_([this] { run(); }) {}

LineQueue::~LineQueue() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void LineQueue::push(const log4cplus::Logger& logger, log4cplus::spi::InternalLoggingEvent event) {
    // Thread name, NDC and MDC belong to the tracing thread, not the worker.
    event.gatherThreadSpecificData();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (lines_ >= kCapacity) {
            ++dropped_;
            return;
        }
        entries_.emplace_back(Line(logger, std::move(event)));
        ++lines_;
    }
    wake_.notify_one();
}

std::future<void> LineQueue::runInOrder(std::function<void()> task) {
    Task queued(std::move(task));
    std::future<void> done = queued.get_future();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Not counted in lines_, so a queue full of lines still takes it.
        entries_.emplace_back(std::move(queued));
    }
    wake_.notify_one();
    return done;
}

void LineQueue::flush() {
    std::unique_lock<std::mutex> guard(mutex_);
    // Entries pushed during the wait prolong it, as the queue must be empty and the worker idle at
    // once.
    idle_.wait(guard, [this] { return entries_.empty() && !writing_; });
}

void LineQueue::run() {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !entries_.empty(); });
        if (entries_.empty())
            return;  // stopping, and everything is written
        std::deque<Entry> batch;
        batch.swap(entries_);
        // The batch no longer counts: 20000 more lines may queue while 20000 are being written.
        lines_ = 0;
        const std::size_t dropped = dropped_;
        dropped_ = 0;
        writing_ = true;
        guard.unlock();
        const log4cplus::Logger* lastLogger = write(batch);
        if (dropped > 0 && lastLogger)
            reportDropped(*lastLogger, dropped);
        guard.lock();
        writing_ = false;
        if (entries_.empty())
            idle_.notify_all();
    }
}

const log4cplus::Logger* LineQueue::write(std::deque<Entry>& batch) {
    const log4cplus::Logger* lastLogger = nullptr;
    for (Entry& entry : batch) {
        if (auto* line = std::get_if<Line>(&entry)) {
            line->first.callAppenders(line->second);
            lastLogger = &line->first;
        } else {
            std::get<Task>(entry)();  // what it throws goes to its future
        }
    }
    return lastLogger;
}

void LineQueue::reportDropped(const log4cplus::Logger& logger, std::size_t dropped) {
    // Goes to the appenders directly, not through push, so a full queue cannot drop it.
    logger.forcedLog(log4cplus::WARN_LOG_LEVEL,
                     "logbook: " + std::to_string(dropped) + " lines dropped, the writer fell behind");
}
