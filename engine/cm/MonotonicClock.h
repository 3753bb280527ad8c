// The clock of the IO thread's timers. It never jumps when the wall-clock
// time is set, so a pending time-out keeps its length.
#pragma once

#include <ace/Time_Value.h>

namespace cm {

class MonotonicClock {
public:
    // Signature of ACE's timer-queue clock hook: tests put their own here.
    typedef ACE_Time_Value (*Source)();

    // Time since an arbitrary fixed point (boot), not related to the date.
    static ACE_Time_Value now();
};

}  // namespace cm
