// Where each frame's time from capture to sent goes (grab, conversion,
// encoding, packetising and sending), for the summary traced at stop.
// Video thread only.
#pragma once

#include "LatencyStats.h"

#include <cstdint>
#include <string>

namespace streamer {

class FrameTimes {
public:
    // Microseconds of each stage of one frame.
    void add(int64_t grab, int64_t convert, int64_t encode, int64_t send);
    // "capture-to-sent median X ms over N frames (grab X, convert X, encode X, send X ms)"
    std::string summary() const;

private:
    LatencyStats total_, grab_, convert_, encode_, send_;
};

}  // namespace streamer
