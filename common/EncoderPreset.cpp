/*
 * Translates preset names to numbers and back; unknown input yields kFallback in both directions.
 */
#include "EncoderPreset.h"

#include <iterator>

namespace {

// The position is the number: "medium" is 5, and a name inserted earlier would shift it.
constexpr const char* kNames[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                  "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr int kCount = static_cast<int>(std::size(kNames));

}  // namespace

int EncoderPreset::number(std::string_view name) {
    for (int i = 0; i < kCount; ++i)
        if (name == kNames[i])
            return i;
    return kFallback;
}

bool EncoderPreset::isKnown(int number) { return number >= 0 && number < kCount; }

const char* EncoderPreset::name(int number) { return kNames[isKnown(number) ? number : kFallback]; }
