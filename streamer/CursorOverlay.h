// Draws a frame's pointer into its pixels, and can take it out again: a
// source that keeps its picture (to repeat it) must not find old pointers in
// it at the next grab.
// Video thread only.
#pragma once

#include "CapturedFrame.h"

#include <cstdint>
#include <vector>

namespace streamer {

class CursorOverlay {
public:
    // Where the frame's pointer shows; empty when it shows nowhere.
    static FrameRect placeOf(const CapturedFrame& frame);
    // Blends frame.cursor over the pixels (the rows they hold), keeping those
    // it covers.
    void draw(CapturedFrame& frame);
    // Puts back what the last draw covered.
    void undo(CapturedFrame& frame);
    // True when the frame's pointer shows elsewhere, or with another look,
    // than at the last call (or at none): only then has the picture to
    // change for it.
    bool changedSinceLast(const CapturedFrame& frame);

private:
    FrameRect covered_;
    std::vector<uint8_t> saved_;
    bool seen_ = false;
    FrameRect lastPlace_;
    std::vector<uint32_t> lastImage_;
};

}  // namespace streamer
