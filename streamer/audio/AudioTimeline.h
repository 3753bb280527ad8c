// Gives each recorded block of sound its presentation time on the media
// clock, in samples.
// Audio thread only.
#pragma once

#include <cstdint>

namespace streamer {

class AudioTimeline {
public:
    explicit AudioTimeline(int64_t blockSamples) : blockSamples_(blockSamples) {}

    // recordedAt is the clock's estimate of the block's first sample;
    // afterGap says that sound was lost right before it.
    int64_t stamp(int64_t recordedAt, bool afterGap);

private:
    // How far a sound server may hold recorded sound back before delivering
    // it in one burst (PipeWire's Pulse server on a busy machine holds several
    // blocks). Sound that lags the clock by more came after a pause of the
    // source (a suspended sink's monitor), not late.
    int64_t maxDeliveryLag() const { return 10 * blockSamples_; }

    const int64_t blockSamples_;
    int64_t next_ = 0;
};

}  // namespace streamer
