#include "AudioLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

// Sample i of a plane or of an interleaved buffer, scaled to [-1, 1].
double sampleAt(const uint8_t* data, AVSampleFormat format, int i) {
    switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(data)[i];
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: return reinterpret_cast<const double*>(data)[i];
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(data)[i] / 32768.0;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: return reinterpret_cast<const int32_t*>(data)[i] / 2147483648.0;
        default: return 0;
    }
}

}  // namespace

void AudioLevelMeter::add(const AVFrame& frame) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    const int perPlane = planar ? frame.nb_samples : frame.nb_samples * channels;
    for (int plane = 0; plane < planes; ++plane) {
        for (int i = 0; i < perPlane; ++i) {
            const double sample = sampleAt(frame.extended_data[plane], format, i);
            sumOfSquares_ += sample * sample;
        }
    }
    samples_ += static_cast<long long>(planes) * perPlane;
}

double AudioLevelMeter::takeLevel() {
    const double meanSquare = samples_ ? sumOfSquares_ / static_cast<double>(samples_) : 0;
    sumOfSquares_ = 0;
    samples_ = 0;
    if (meanSquare <= 0)
        return kSilence;
    return std::max(kSilence, 10.0 * std::log10(meanSquare));
}
