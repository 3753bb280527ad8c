/*
 * Turns a polled socket figure into reports of change: a repeating reactor timer compares the
 * quiet time with a limit and calls back only when the verdict flips.
 */
#include "LinkWatch.h"

#include "KeepAliveTiming.h"

#include <ace/Reactor.h>

namespace cm {

LinkWatch::LinkWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

LinkWatch::~LinkWatch() { stop(); }

void LinkWatch::start(ACE_Reactor* reactor, ACE_HANDLE socket) {
    stop();
    if (!reactor)
        return;
    this->reactor(reactor);
    socket_ = socket;
    silent_ = false;
    // The second argument is microseconds: 1000 ms * 1000 = 1000000, one second.
    const ACE_Time_Value interval(0, CheckIntervalMs * 1000);
    timer_ = reactor->schedule_timer(this, nullptr, interval, interval);
}

void LinkWatch::stop() {
    if (timer_ != -1 && reactor())
        reactor()->cancel_timer(timer_);
    timer_ = -1;
    socket_ = ACE_INVALID_HANDLE;
}

int LinkWatch::handle_timeout(const ACE_Time_Value&, const void*) {
    const long quietMs = msSincePeerHeard(socket_);
    // Without a reading the last verdict stands; 0 keeps the timer running, where -1 would make
    // ACE cancel it.
    if (quietMs < 0)
        return 0;
    const bool silent = quietMs > SilentAfterMs;
    if (silent != silent_) {
        silent_ = silent;
        changed_(silent);
    }
    return 0;
}

}  // namespace cm
