// How many threads a conversion or an encoder may use. Beyond four, slice
// threads of one full-HD frame cost more in hand-over than they gain.
#pragma once

#include <algorithm>
#include <thread>

namespace streamer {

inline int workerThreads() {
    constexpr unsigned kMaxThreads = 4;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
}

}  // namespace streamer
