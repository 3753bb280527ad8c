// The one monotonic clock both streams take their timestamps from, so the
// receiver can line sound up with picture. Its zero is also told as a wall
// clock time, which the streams' sender reports map their timestamps to.
// Read by the video and the audio thread at once; it keeps no state that
// changes.
#pragma once

#include <chrono>
#include <cstdint>

namespace streamer {

class MediaClock {
public:
    MediaClock()
        : origin_(std::chrono::steady_clock::now()),
          originUnix_(
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count()) {}

    int64_t microseconds() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
            .count();
    }

    // The wall clock time of microseconds() == 0, in microseconds since 1970.
    int64_t originUnixMicroseconds() const { return originUnix_; }

private:
    std::chrono::steady_clock::time_point origin_;
    int64_t originUnix_;
};

}  // namespace streamer
