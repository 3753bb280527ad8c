/*
 * Brings each numeric encoder setting into its range in place and returns the old and new value of
 * each one it changed; the preset is left alone.
 */
#include "EncoderLimits.h"

#include <algorithm>

namespace {

void clampPositive(const char* key, int32_t& value, int32_t least, int32_t most,
                   std::vector<EncoderLimits::Clamp>& clamps) {
    // Zero and negatives pass through unrecorded. A width of 8 becomes 16 and one of 20000 becomes
    // 4096, each with an entry.
    if (value <= 0)
        return;
    const int32_t clamped = std::clamp(value, least, most);
    if (clamped != value)
        clamps.push_back({key, value, clamped});
    value = clamped;
}

}  // namespace

std::vector<EncoderLimits::Clamp> EncoderLimits::apply(_EncoderSettings& settings) {
    std::vector<Clamp> clamps;
    clampPositive("framerate", settings.framerate, 1, kMostFramesPerSecond, clamps);
    clampPositive("width", settings.width, kLeastSize, kMostSize, clamps);
    clampPositive("height", settings.height, kLeastSize, kMostSize, clamps);
    clampPositive("rf", settings.rf, 1, kMostRateFactor, clamps);
    clampPositive("maxbitrate", settings.maxbitrate, 1, kMostKbitPerSecond, clamps);
    return clamps;
}
