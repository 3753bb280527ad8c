// The wait of an engine operation for the receiver's answer. The caller says
// which answer it waits for before it sends the request; the IO thread
// delivers answers, and only the one awaited ends the wait, so that a
// repeated or stray answer (a second LoginRsp, say) is not taken for it. A
// failure of the session ends the wait under way or, coming while nobody
// waits, the next one, as any answer would. The caller waits a bounded time;
// a cancelled waiter ends every wait at once.
#pragma once

#include "MonotonicClock.h"

#include <condition_variable>
#include <mutex>
#include <optional>

class ReplyWaiter {
public:
    enum class Answer { Login, CallSetup };

    // The result of a wait that was cancelled.
    static constexpr int kCancelled = -1;

    // clock measures the bound of a wait; tests put their own here.
    explicit ReplyWaiter(cm::MonotonicClock::Source clock = &cm::MonotonicClock::now);

    // The waiting thread, before it sends its request: the next wait takes
    // only this answer (or a failure). A failure already delivered stays.
    void expect(Answer answer);
    // Any thread: the outcome of an answer; dropped unless it is the one
    // awaited.
    void deliver(Answer answer, int result);
    // Any thread: the session failed or the call ended for reason.
    void fail(int reason);
    // Any thread: the wait under way and every later one end at once with
    // kCancelled.
    void cancel();
    // The waiting thread: true with the outcome in result once it came within
    // seconds of the clock; false on time-out. Either way nothing is awaited
    // afterwards until the next expect.
    bool wait(int seconds, int& result);

private:
    void answer(int result);

    const cm::MonotonicClock::Source clock_;
    std::mutex lock_;
    std::condition_variable delivered_;
    std::optional<Answer> awaited_;
    bool answered_ = false;
    bool cancelled_ = false;
    int outcome_ = 0;
};
