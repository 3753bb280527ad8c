// The one monotonic clock both streams take their timestamps from, so the
// receiver can line sound up with picture.
// Read by the video and the audio thread at once; it keeps no state that
// changes.
#pragma once

#include <chrono>
#include <cstdint>

namespace streamer {

class MediaClock {
public:
    MediaClock() : origin_(std::chrono::steady_clock::now()) {}

    int64_t microseconds() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace streamer
