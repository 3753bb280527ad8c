#pragma once

extern "C" {
#include <libavutil/frame.h>
}

// Accumulates decoded samples and reports their RMS level in dBFS (0 dBFS is
// a full-scale square wave; a full-scale sine reads about -3).
class AudioLevelMeter {
public:
    static constexpr double kSilence = -120.0;

    void add(const AVFrame& frame);
    // The level of everything added since the last call; kSilence when
    // nothing or only digital silence arrived.
    double takeLevel();
    bool empty() const { return samples_ == 0; }

private:
    double sumOfSquares_ = 0;
    long long samples_ = 0;
};
