// Reads the X pointer's image and place through XFixes: screen grabs do not
// contain it.
// Video thread only.
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"

#include <cstdint>
#include <vector>

namespace streamer {

class XConnection;

class XCursorReader {
public:
    explicit XCursorReader(XConnection& x);

    // The pointer placed relative to the monitor; invisible when XFixes is
    // missing or does not answer.
    CursorImage read(const Monitor& monitor);

private:
    XConnection& x_;
    bool available_ = false;
    std::vector<uint32_t> image_;
};

}  // namespace streamer
