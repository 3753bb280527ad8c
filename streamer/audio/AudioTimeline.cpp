#include "audio/AudioTimeline.h"

namespace streamer {

int64_t AudioTimeline::stamp(int64_t recordedAt, bool afterGap) {
    // Consecutive blocks get consecutive timestamps, so the sound plays
    // seamlessly and keeps the pace of its samples however the server
    // delivers them; only a gap (a new source, lost sound, a paused source)
    // moves them up to the clock. Timestamps never go back.
    if ((afterGap || recordedAt > next_ + maxDeliveryLag()) && recordedAt > next_)
        next_ = recordedAt;
    const int64_t pts = next_;
    next_ += blockSamples_;
    return pts;
}

}  // namespace streamer
