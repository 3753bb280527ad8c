#include "VideoFormat.h"

namespace streamer {
namespace {

constexpr const char* kPresetNames[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr int kPresetCount = sizeof kPresetNames / sizeof kPresetNames[0];
// The engine's own fall-back for a preset it does not know.
constexpr int kFallbackPreset = 4;

constexpr int kDefaultFramerate = 30;
constexpr int kDefaultCrf = 23;
constexpr int kDefaultMaxKbps = 8000;

int positiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

// 4:2:0 chroma needs even sizes.
int evenSize(int value) { return value < 2 ? 2 : value & ~1; }

}  // namespace

VideoFormat VideoFormat::from(const _EncoderSettings& settings, int sourceWidth, int sourceHeight) {
    VideoFormat format;
    format.width = evenSize(positiveOr(settings.width, sourceWidth));
    format.height = evenSize(positiveOr(settings.height, sourceHeight));
    format.framerate = positiveOr(settings.framerate, kDefaultFramerate);
    format.preset = settings.preset >= 0 && settings.preset < kPresetCount ? settings.preset : kFallbackPreset;
    format.crf = positiveOr(settings.rf, kDefaultCrf);
    format.maxKbps = positiveOr(settings.maxbitrate, kDefaultMaxKbps);
    return format;
}

const char* VideoFormat::presetName() const { return kPresetNames[preset]; }

bool VideoFormat::needsNewEncoder(const VideoFormat& other) const {
    return width != other.width || height != other.height || framerate != other.framerate ||
           preset != other.preset;
}

}  // namespace streamer
