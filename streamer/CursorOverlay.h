// Draws the pointer into a grabbed frame: screen grabs do not contain it.
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"

namespace streamer {

class XConnection;

class CursorOverlay {
public:
    explicit CursorOverlay(XConnection& x);

    void draw(const Monitor& monitor, CapturedFrame& frame);

private:
    XConnection& x_;
    bool available_ = false;
};

}  // namespace streamer
