/*
 * Holds the one shared count behind the test clock, starting at 1000 seconds.
 */
#include "ManualClock.h"

namespace cmtest {

std::atomic<long> ManualClock::seconds(1000);

}  // namespace cmtest
