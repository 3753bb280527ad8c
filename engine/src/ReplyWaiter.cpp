/*
 * Passes one result from reporting threads to a waiting one through flags guarded by lock_.
 * Answers go through the filter in deliver, while failures go straight to answer, and wait
 * consumes whichever came last.
 */
#include "ReplyWaiter.h"

#include <chrono>

namespace {

// A wait sleeps at most this long before it reads the clock again, so that
// its end follows the clock it was given and nothing else.
constexpr std::chrono::milliseconds kLongestSleep(50);

}  // namespace

ReplyWaiter::ReplyWaiter(cm::MonotonicClock::Source clock) : clock_(clock) {}

void ReplyWaiter::expect(Answer answer) {
    std::lock_guard<std::mutex> lock(lock_);
    awaited_ = answer;
}

void ReplyWaiter::deliver(Answer answer, int result) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // With nothing awaited the optional is empty and equals no answer, so this drops it.
        if (awaited_ != answer)
            return;
    }
    // answer locks lock_ again, and the mutex is not recursive, so the block above has to release
    // it first.
    this->answer(result);
}

void ReplyWaiter::fail(int reason) { answer(reason); }

void ReplyWaiter::cancel() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        cancelled_ = true;
    }
    delivered_.notify_all();
}

void ReplyWaiter::answer(int result) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        outcome_ = result;
        answered_ = true;
    }
    delivered_.notify_all();
}

bool ReplyWaiter::wait(int seconds, int& result) {
    const ACE_Time_Value deadline = clock_() + ACE_Time_Value(seconds);
    std::unique_lock<std::mutex> lock(lock_);
    // The flags are tested before any sleep, so a failure delivered earlier returns at once. With
    // 3 s left it sleeps 50 ms, with 20 ms left 20.
    for (ACE_Time_Value now = clock_(); !answered_ && !cancelled_ && now < deadline; now = clock_()) {
        const ACE_Time_Value left = deadline - now;
        const std::chrono::milliseconds sleep(left.msec());
        delivered_.wait_for(lock, std::min(sleep, kLongestSleep));
    }
    const bool answered = answered_ || cancelled_;
    // Cancelling outranks an outcome, and cancelled_ is never reset.
    if (answered)
        result = cancelled_ ? kCancelled : outcome_;
    answered_ = false;
    awaited_.reset();
    return answered;
}
