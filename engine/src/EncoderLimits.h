// What the H.264 encoder and the receivers take of the mirror modes'
// settings: the settings file is the user's to edit, and a value beyond
// these (framerate=100000, width=20000) is brought back to the nearest one
// rather than streamed as it stands or failing the start. A value of 0 or
// less keeps its meaning for the media library (a size as captured, its
// default rate). GUI thread (setMirrorMode).
#pragma once

#include "StreamerIntf.h"

#include <cstdint>
#include <vector>

class EncoderLimits {
public:
    static constexpr int32_t kMostFramesPerSecond = 60;
    // H.264 level 5.1 pictures; 16 is one macroblock.
    static constexpr int32_t kLeastSize = 16;
    static constexpr int32_t kMostSize = 4096;
    // x264's constant rate factor scale.
    static constexpr int32_t kMostRateFactor = 51;
    static constexpr int32_t kMostKbitPerSecond = 100000;

    struct Clamp {
        const char* key;  // as in the settings file
        int32_t from;
        int32_t to;
    };

    // Brings settings within the limits; one entry per value it changed.
    static std::vector<Clamp> apply(_EncoderSettings& settings);
};
