/*
 * Turns the caller's settings into a complete format, with fall-backs for unset numbers and
 * unknown presets, and tells which changes need a new encoder.
 */
#include "VideoFormat.h"

#include "EncoderPreset.h"

namespace streamer {
namespace {

constexpr int kDefaultFramerate = 30;
constexpr int kDefaultCrf = 23;
constexpr int kDefaultMaxKbps = 8000;

int positiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

// 4:2:0 chroma needs even sizes.
int evenSize(int value) { return value < 2 ? 2 : value & ~1; }

}  // namespace

VideoFormat VideoFormat::from(const _EncoderSettings& settings, int sourceWidth, int sourceHeight) {
    VideoFormat format;
    // Rounding comes after the fall-back, so an odd source is evened too: width 0 with a
    // 1367-pixel source gives 1366.
    format.width = evenSize(positiveOr(settings.width, sourceWidth));
    format.height = evenSize(positiveOr(settings.height, sourceHeight));
    format.framerate = positiveOr(settings.framerate, kDefaultFramerate);
    format.preset = EncoderPreset::isKnown(settings.preset) ? settings.preset : EncoderPreset::kFallback;
    format.crf = positiveOr(settings.rf, kDefaultCrf);
    format.maxKbps = positiveOr(settings.maxbitrate, kDefaultMaxKbps);
    return format;
}

const char* VideoFormat::presetName() const { return EncoderPreset::name(preset); }

// Quality and rate cap are left out: VideoPipeline passes those to the running encoder through
// changeRate.
bool VideoFormat::needsNewEncoder(const VideoFormat& other) const {
    return width != other.width || height != other.height || framerate != other.framerate || preset != other.preset;
}

}  // namespace streamer
