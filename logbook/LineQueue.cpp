#include "LineQueue.h"

#include <log4cplus/loglevel.h>

#include <string>

LineQueue::LineQueue()
    : worker_([this] { run(); })
{
}

LineQueue::~LineQueue()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void LineQueue::push(const log4cplus::Logger& logger, log4cplus::spi::InternalLoggingEvent event)
{
    // Thread name, NDC and MDC belong to the tracing thread, not the worker.
    event.gatherThreadSpecificData();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (entries_.size() >= kCapacity) {
            ++dropped_;
            return;
        }
        entries_.emplace_back(logger, std::move(event));
    }
    wake_.notify_one();
}

void LineQueue::flush()
{
    std::unique_lock<std::mutex> guard(mutex_);
    idle_.wait(guard, [this] { return entries_.empty() && !writing_; });
}

void LineQueue::run()
{
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !entries_.empty(); });
        if (entries_.empty())
            return;  // stopping, and everything is written
        std::deque<Entry> batch;
        batch.swap(entries_);
        const std::size_t dropped = dropped_;
        dropped_ = 0;
        writing_ = true;
        guard.unlock();
        for (const auto& [logger, event] : batch)
            logger.callAppenders(event);
        if (dropped > 0)
            reportDropped(batch.back().first, dropped);
        guard.lock();
        writing_ = false;
        if (entries_.empty())
            idle_.notify_all();
    }
}

void LineQueue::reportDropped(const log4cplus::Logger& logger, std::size_t dropped)
{
    logger.forcedLog(log4cplus::WARN_LOG_LEVEL,
                     "logbook: " + std::to_string(dropped) + " lines dropped, the writer fell behind");
}
