/*
 * Reads ACE's monotonic clock through a function that fits Source.
 */
#include "MonotonicClock.h"

#include <ace/Monotonic_Time_Policy.h>

namespace cm {

ACE_Time_Value MonotonicClock::now() { return ACE_Monotonic_Time_Policy()(); }

}  // namespace cm
