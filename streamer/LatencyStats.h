// Collects per-frame times and gives their median.
// Used by one thread at a time (the video thread's frame times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamer {

class LatencyStats {
public:
    void add(int64_t microseconds);
    size_t count() const { return samples_.size(); }
    // Median in microseconds; 0 without samples.
    int64_t median() const;

private:
    // Bounded: a long session keeps its first hour at 30 fps.
    static constexpr size_t kMaxSamples = 108000;
    std::vector<int64_t> samples_;
};

}  // namespace streamer
