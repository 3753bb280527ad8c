// A timer clock that stands still until the test moves it, to put in place
// of the IO thread's monotonic clock.
#pragma once

#include <ace/Time_Value.h>

#include <atomic>

namespace cmtest {

class ManualClock {
public:
    static ACE_Time_Value now() { return ACE_Time_Value(seconds.load()); }
    static void advance(long by) { seconds += by; }

private:
    static std::atomic<long> seconds;
};

}  // namespace cmtest
