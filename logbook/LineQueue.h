// Hands trace lines to one worker thread that writes them in the order they
// came, so that a caller never waits for a disk or a terminal. Changes to the
// appenders run on that thread too, between the lines queued around them.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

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
    // Runs task on the worker once every line pushed before it has been
    // written, and before any line pushed after it. Never dropped; the
    // future is ready when the task has run and carries what it threw.
    std::future<void> runInOrder(std::function<void()> task);
    // Returns once every line pushed before the call has been written.
    void flush();

private:
    using Line = std::pair<log4cplus::Logger, log4cplus::spi::InternalLoggingEvent>;
    using Task = std::packaged_task<void()>;
    using Entry = std::variant<Line, Task>;

    void run();
    // Writes the lines and runs the tasks; the logger of the last line, if any.
    const log4cplus::Logger* write(std::deque<Entry>& batch);
    void reportDropped(const log4cplus::Logger& logger, std::size_t dropped);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> entries_;
    std::size_t lines_ = 0;  // the entries that are lines, for the capacity
    std::size_t dropped_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};
