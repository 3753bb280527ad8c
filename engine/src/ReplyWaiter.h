// The wait of an engine operation for the receiver's answer: the caller arms
// it before sending a request, the IO thread delivers the outcome of the
// answer, the caller waits a bounded time. A late outcome is kept for the
// next wait, as an answer that comes while nobody waits.
#pragma once

#include "MonotonicClock.h"

#include <condition_variable>
#include <mutex>

class ReplyWaiter {
public:
    // clock measures the bound of a wait; tests put their own here.
    explicit ReplyWaiter(cm::MonotonicClock::Source clock = &cm::MonotonicClock::now);

    void arm();
    // Any thread: stores the outcome, then wakes the waiter.
    void deliver(int result);
    // true with the outcome in result once delivered within seconds of the
    // clock; false on time-out. The waiter is armed again either way.
    bool wait(int seconds, int& result);

private:
    const cm::MonotonicClock::Source clock_;
    std::mutex lock_;
    std::condition_variable delivered_;
    bool answered_ = false;
    int outcome_ = 0;
};
