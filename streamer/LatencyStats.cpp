/*
 * Keeps samples up to a fixed count and finds their median on a copy, leaving the order of arrival
 * alone.
 */
#include "LatencyStats.h"

#include <algorithm>

namespace streamer {

void LatencyStats::add(int64_t microseconds) {
    if (samples_.size() < kMaxSamples)
        samples_.push_back(microseconds);
}

int64_t LatencyStats::median() const {
    if (samples_.empty())
        return 0;
    std::vector<int64_t> sorted = samples_;
    // An even count gives the upper of the two middle values: index 2 of 4 samples.
    auto middle = sorted.begin() + sorted.size() / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

}  // namespace streamer
