// Where a picture lands in the output picture: stretched over all of it (a
// screen, whose aspect the mode's size follows as a rule), or centred on
// black with its aspect kept (a shared window, of any size). The scaler
// lays every source out through this, so the X11 and the Wayland window
// look alike. Plain functions: any thread.
#pragma once

#include "CapturedFrame.h"

namespace streamer {

class FramePlacement {
public:
    // The whole output.
    static FrameRect filling(int outputWidth, int outputHeight);
    // The largest rectangle of the picture's aspect that fits the output,
    // scaled up or down, in its middle; its corner and sides are even, so
    // that it covers whole 4:2:0 chroma blocks.
    static FrameRect centred(int pictureWidth, int pictureHeight, int outputWidth, int outputHeight);
};

}  // namespace streamer
