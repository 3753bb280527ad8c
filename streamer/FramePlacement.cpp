#include "FramePlacement.h"

#include <algorithm>
#include <cstdint>

namespace streamer {
namespace {

int evenDown(int value) { return value & ~1; }

// value * numerator / denominator to the nearest even number, at least 2
// and at most limit.
int evenScaled(int value, int numerator, int denominator, int limit) {
    int64_t scaled = (int64_t(value) * numerator + denominator / 2) / denominator;
    return std::clamp(evenDown(int(std::min<int64_t>(scaled, limit))), 2, std::max(2, limit));
}

}  // namespace

FrameRect FramePlacement::filling(int outputWidth, int outputHeight) { return {0, 0, outputWidth, outputHeight}; }

FrameRect FramePlacement::centred(int pictureWidth, int pictureHeight, int outputWidth, int outputHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || outputWidth < 2 || outputHeight < 2)
        return filling(outputWidth, outputHeight);
    int width = evenDown(outputWidth), height = evenDown(outputHeight);
    // Wider than the output: bars above and below; narrower: at the sides.
    if (int64_t(pictureWidth) * outputHeight >= int64_t(pictureHeight) * outputWidth)
        height = evenScaled(outputWidth, pictureHeight, pictureWidth, evenDown(outputHeight));
    else
        width = evenScaled(outputHeight, pictureWidth, pictureHeight, evenDown(outputWidth));
    return {evenDown((outputWidth - width) / 2), evenDown((outputHeight - height) / 2), width, height};
}

}  // namespace streamer
