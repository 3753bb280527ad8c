/*
 * Sums the squares of decoded samples over calls of add, then turns their mean into decibels and
 * starts afresh when the level is taken.
 */
#include "AudioLevelMeter.h"

#include "AudioSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void AudioLevelMeter::add(const AVFrame& frame) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    // A stereo frame of 960 samples is one plane of 1920 values when interleaved, and two planes
    // of 960 when planar.
    const int perPlane = planar ? frame.nb_samples : frame.nb_samples * channels;
    for (int plane = 0; plane < planes; ++plane) {
        for (int i = 0; i < perPlane; ++i) {
            const double sample = audioSampleAt(frame.extended_data[plane], format, i);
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
    // Samples all at 0.5 have a mean square of 0.25, which gives about -6.02.
    return std::max(kSilence, 10.0 * std::log10(meanSquare));
}
