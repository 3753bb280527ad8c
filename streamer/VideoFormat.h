// The encoder settings in force: the caller's values with the fall-backs for
// the ones left at zero or below.
// A plain value: any thread.
#pragma once

#include "StreamerIntf.h"

namespace streamer {

struct VideoFormat {
    int width = 0;
    int height = 0;
    int framerate = 0;
    int preset = 0;  // an EncoderPreset number
    int crf = 0;
    int maxKbps = 0;

    // Sizes left at zero follow the captured picture's.
    static VideoFormat from(const _EncoderSettings& settings, int sourceWidth, int sourceHeight);

    const char* presetName() const;
    // Frames between the key frames an encoder makes by itself: many,
    // because receivers ask for key frames when they need one.
    int keyFrameInterval() const { return framerate * 10; }
    // True when the running encoder cannot follow a change to other.
    bool needsNewEncoder(const VideoFormat& other) const;
    bool sameRate(const VideoFormat& other) const { return crf == other.crf && maxKbps == other.maxKbps; }
};

}  // namespace streamer
