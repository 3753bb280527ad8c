// Where the video pipeline's pictures come from. The pipeline paces, scales,
// encodes and sends; a source only knows how to get the screen's pixels (the
// X server's, or a desktop's screen-cast stream). All calls come from the
// pipeline's thread.
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"

#include <functional>
#include <string>

namespace streamer {

// How a source's pictures fill the output picture.
struct OutputFit {
    // Centred on black with their aspect kept (a window), or stretched over
    // the output (a screen).
    bool centred = false;
    // The output's size where the mode leaves it open; 0: the picture's own.
    int width = 0;
    int height = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The picture size the next grab is expected to have; the pipeline opens
    // its encoder for it before the first grab.
    virtual void size(int& width, int& height) const = 0;
    // How the pictures fill the output; a screen's are stretched over an
    // output of their own size. Asked when the pipeline takes the source and
    // whenever its picture's size changes; a centred source gives a size, or
    // each resize of its picture opens the encoder anew.
    virtual OutputFit outputFit() const { return {}; }
    // The newest picture; it stays valid, and the pipeline may draw into it,
    // until the next grab. False when there is none to give. A frame with
    // bandRows set has no pixels yet: fetchRows brings them a band at a time.
    virtual bool grab(CapturedFrame& frame) = 0;
    // Brings rows (about bandRows of them) of the picture the last grab
    // described into frame, valid until the next fetch or grab; false when
    // they cannot be had. next (count 0 for none) is what the next call will
    // ask for, which the source may start bringing meanwhile.
    virtual bool fetchRows(const RowSpan& /*rows*/, const RowSpan& /*next*/, CapturedFrame& /*frame*/) { return false; }
    // True when the picture changed since the last call: change-driven
    // capture grabs only then. A source that cannot tell says true.
    virtual bool takeChange() = 0;
    // Has wake called, from any thread, as soon as a change comes, so that
    // the pipeline need not look for changes on a timer; false when the
    // source cannot, and takeChange is then asked every few milliseconds.
    virtual bool wakeOnChange(std::function<void()> /*wake*/) { return false; }
    // Follows the screen chosen while running, where the source can.
    virtual void setMonitor(const Monitor& monitor) = 0;
    // True once the source can give no more pictures (the desktop ended the
    // cast); the pipeline then stops asking.
    virtual bool ended() const { return false; }
    // What is captured, for trace lines.
    virtual std::string describe() const = 0;
};

}  // namespace streamer
