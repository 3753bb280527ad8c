/*
 * Builds the luma that a perfect picture would have and measures the decoded one against it.
 * psnr() has reference() convert the content to luma, narrow its rows, then combine rows to the
 * output height. The buffers and weights are members kept between calls, so one object must not
 * serve two threads at once.
 */
#include "PictureQuality.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

std::vector<PictureQuality::Tap> PictureQuality::areaTaps(int from, int to) {
    std::vector<Tap> taps(to);
    double scale = double(from) / to;
    for (int out = 0; out < to; ++out) {
        double start = out * scale, end = (out + 1) * scale;
        taps[out].first = int(start);
        // Each weight is the share of the output sample that the source sample covers, so they add
        // up to about 1. From 3 to 2 samples the scale is 1.5: output 0 takes 2/3 of sample 0 and
        // 1/3 of sample 1.
        for (int in = int(start); in < from && in < end; ++in)
            taps[out].weights.push_back(float((std::min(end, in + 1.0) - std::max(start, double(in))) / scale));
    }
    return taps;
}

void PictureQuality::reference(const std::vector<uint32_t>& content, int width, int height, int outWidth,
                               int outHeight) {
    // The weights depend on the sizes alone and are rebuilt when one changes.
    if (tapsFor_[0] != width || tapsFor_[1] != height || tapsFor_[2] != outWidth || tapsFor_[3] != outHeight) {
        columns_ = areaTaps(width, outWidth);
        rows_ = areaTaps(height, outHeight);
        int geometry[] = {width, height, outWidth, outHeight};
        std::copy(geometry, geometry + 4, tapsFor_);
    }
    luma_.resize(size_t(width) * height);
    for (size_t i = 0; i < luma_.size(); ++i) {
        uint32_t p = content[i];
        // Black gives 16 and white 16 + 219 = 235.
        luma_[i] = 16 + (65.481f * (p >> 16 & 0xFF) + 128.553f * (p >> 8 & 0xFF) + 24.966f * (p & 0xFF)) / 255;
    }
    narrowed_.assign(size_t(outWidth) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const Tap& tap = columns_[x];
            float sum = 0;
            for (size_t k = 0; k < tap.weights.size(); ++k)
                sum += tap.weights[k] * luma_[size_t(y) * width + tap.first + k];
            narrowed_[size_t(y) * outWidth + x] = sum;
        }
    // Must start from zero, as the rows below are added into it.
    reference_.assign(size_t(outWidth) * outHeight, 0);
    for (int y = 0; y < outHeight; ++y) {
        const Tap& tap = rows_[y];
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            const float* row = &narrowed_[size_t(tap.first + k) * outWidth];
            for (int x = 0; x < outWidth; ++x)
                reference_[size_t(y) * outWidth + x] += tap.weights[k] * row[x];
        }
    }
}

double PictureQuality::psnr(const std::vector<uint32_t>& content, int width, int height, const AVFrame* picture) {
    reference(content, width, height, picture->width, picture->height);
    double squares = 0;
    for (int y = 0; y < picture->height; ++y) {
        const uint8_t* decoded = picture->data[0] + size_t(y) * picture->linesize[0];
        const float* wanted = &reference_[size_t(y) * picture->width];
        for (int x = 0; x < picture->width; ++x) {
            // Decoded samples are whole numbers, so the reference is rounded likewise.
            double d = decoded[x] - std::round(wanted[x]);
            squares += d * d;
        }
    }
    double mse = squares / (double(picture->width) * picture->height);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
