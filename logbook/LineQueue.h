// Hands trace lines to one worker thread that writes them in the order they
// came, so that a caller never waits for a disk or a terminal.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class LineQueue {
public:
    // Lines waiting beyond this are dropped (and counted) rather than making
    // the caller wait.
    static constexpr std::size_t kCapacity = 20000;

    LineQueue();
    ~LineQueue();  // writes what is still queued
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    void push(const log4cplus::Logger& logger, log4cplus::spi::InternalLoggingEvent event);
    // Returns once every line pushed before the call has been written.
    void flush();

private:
    using Entry = std::pair<log4cplus::Logger, log4cplus::spi::InternalLoggingEvent>;

    void run();
    void reportDropped(const log4cplus::Logger& logger, std::size_t dropped);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> entries_;
    std::size_t dropped_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};
