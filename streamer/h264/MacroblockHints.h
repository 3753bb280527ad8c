// Tells the encoder which 16x16 macroblocks it need not look at, from the
// areas of the picture that changed since the last frame.
//
// The rule: a macroblock that changes is coded at the frame's quantiser.
// It is coded again, each time finer (kRefineStep lower per frame), in the
// kRefineFrames frames after it stopped changing, so that text that was typed
// or scrolled reaches the sharpness of a still screen; after that it is
// marked constant, and the encoder skips it without analysis until it changes
// again. The refining frames are few: each frame through x264 costs a few
// milliseconds at 1080p however little it codes. A key frame, coded finer
// than the frames between, settles every macroblock at once.
//
// Called from the video thread.
#pragma once

#include "CapturedFrame.h"

#include <cstdint>
#include <vector>

namespace streamer {

class MacroblockHints {
public:
    static constexpr int kRefineFrames = 2;
    static constexpr float kRefineStep = 4;

    // For pictures of width x height; every macroblock counts as changed.
    void reset(int width, int height);
    // The next frame: the areas (in picture pixels) changed.
    void update(const std::vector<FrameRect>& changed);
    // After a key frame.
    void settleAll();

    bool anyChanged() const { return changedCount_ > 0; }
    // The share of the macroblocks the last update changed.
    double changedShare() const { return age_.empty() ? 0 : double(changedCount_) / double(age_.size()); }
    bool anyRefining() const { return refiningCount_ > 0; }
    double refiningShare() const { return age_.empty() ? 0 : double(refiningCount_) / double(age_.size()); }
    // One entry per macroblock in raster order: X264_MBINFO_CONSTANT or 0,
    // and the quantiser offset. Valid until the next update.
    uint8_t* constantFlags() { return flags_.data(); }
    float* quantiserOffsets() { return offsets_.data(); }

private:
    void age();

    int columns_ = 0;
    int rows_ = 0;
    // Frames since each macroblock last changed, up to kRefineFrames + 1.
    std::vector<uint8_t> age_;
    std::vector<uint8_t> flags_;
    std::vector<float> offsets_;
    int changedCount_ = 0;
    int refiningCount_ = 0;
};

}  // namespace streamer
