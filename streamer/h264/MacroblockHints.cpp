/*
 * Keeps an age for each macroblock and derives the encoder's flags and quantiser offsets from it.
 * reset() sizes the arrays for a picture, update() moves them on by one frame, and settleAll()
 * puts them straight into the final state.
 */
#include "h264/MacroblockHints.h"

#include <cstdint>
#include <x264.h>

#include <algorithm>

namespace streamer {
namespace {

constexpr int kMacroblock = 16;
// With two refining frames this is 3: age 0 is changed, 1 and 2 are refining, 3 is settled.
constexpr uint8_t kSettled = MacroblockHints::kRefineFrames + 1;

}  // namespace

void MacroblockHints::reset(int width, int height) {
    // Rounds up so that a partly covered macroblock counts: 1080 rows of pixels give 68.
    columns_ = (width + kMacroblock - 1) / kMacroblock;
    rows_ = (height + kMacroblock - 1) / kMacroblock;
    size_t count = size_t(columns_) * rows_;
    age_.assign(count, 0);
    flags_.assign(count, 0);
    offsets_.assign(count, 0);
    changedCount_ = int(count);
    refiningCount_ = 0;
}

void MacroblockHints::settleAll() {
    std::fill(age_.begin(), age_.end(), kSettled);
    std::fill(flags_.begin(), flags_.end(), X264_MBINFO_CONSTANT);
    std::fill(offsets_.begin(), offsets_.end(), 0.0f);
    changedCount_ = refiningCount_ = 0;
}

void MacroblockHints::age() {
    // Stops at kSettled; a byte left to count on would wrap to 0 and look changed.
    for (uint8_t& frames : age_)
        frames = uint8_t(std::min<int>(frames + 1, kSettled));
}

void MacroblockHints::update(const std::vector<FrameRect>& changed) {
    // Every macroblock settled and none changed: the hints stay as they are,
    // and a still screen's frames need no pass over them.
    bool settled = changedCount_ == 0 && refiningCount_ == 0;
    if (settled && std::none_of(changed.begin(), changed.end(),
                                [](const FrameRect& area) { return area.width > 0 && area.height > 0; }))
        return;
    // Ageing comes before the marking below, so a macroblock changed now ends at 0 and not 1.
    age();
    for (const FrameRect& area : changed) {
        if (area.width <= 0 || area.height <= 0)
            continue;
        // One touched pixel is enough: x 10 with width 10 ends at pixel 19, so columns 0 and 1 are
        // marked.
        int left = std::max(area.x / kMacroblock, 0), top = std::max(area.y / kMacroblock, 0);
        int right = std::min((area.x + area.width - 1) / kMacroblock, columns_ - 1);
        int bottom = std::min((area.y + area.height - 1) / kMacroblock, rows_ - 1);
        for (int row = top; row <= bottom; ++row)
            std::fill_n(age_.begin() + row * columns_ + left, std::max(right - left + 1, 0), uint8_t(0));
    }
    changedCount_ = refiningCount_ = 0;
    for (size_t i = 0; i < age_.size(); ++i) {
        int frames = age_[i];
        changedCount_ += frames == 0;
        refiningCount_ += frames > 0 && frames < kSettled;
        flags_[i] = frames == kSettled ? X264_MBINFO_CONSTANT : 0;
        // Ages 1 and 2 give offsets of -4 and -8.
        offsets_[i] = frames > 0 && frames < kSettled ? -kRefineStep * float(frames) : 0.0f;
    }
}

}  // namespace streamer
