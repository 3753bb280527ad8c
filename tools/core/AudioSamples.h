#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

// Sample i of a decoded frame's plane (or of its one interleaved buffer),
// scaled to [-1, 1]; 0 for formats decoders do not put out. Any thread.
inline double audioSampleAt(const uint8_t* data, AVSampleFormat format, int i) {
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

// Sample of a channel at a position of the frame, whatever its layout.
inline double audioSampleAt(const AVFrame& frame, int channel, int position) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    if (av_sample_fmt_is_planar(format))
        return audioSampleAt(frame.extended_data[channel], format, position);
    return audioSampleAt(frame.extended_data[0], format, position * frame.ch_layout.nb_channels + channel);
}
