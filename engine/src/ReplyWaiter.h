// The one wait of the GUI thread on the IO thread: the caller arms it before
// sending a request, the IO thread delivers the outcome of the answer, the
// caller waits a bounded time. A late outcome is kept for the next wait, as
// an answer that comes while nobody waits.
#pragma once

#include <ace/Manual_Event.h>

#include <atomic>

class ReplyWaiter {
public:
    ReplyWaiter();

    void arm();
    // IO thread: stores the outcome, then wakes the waiter.
    void deliver(int result);
    // true with the outcome in result once delivered within seconds; false
    // on time-out. The waiter is armed again either way.
    bool wait(int seconds, int& result);

private:
    ACE_Manual_Event event;
    std::atomic<int> outcome{0};
};
