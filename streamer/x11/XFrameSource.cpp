/*
 * Joins the grabber, the pointer reader and the damage watcher over one shared connection, and
 * passes the current monitor to them with each call.
 */
#include "x11/XFrameSource.h"

namespace streamer {

// Members are built in the order the class declares them, so x_ must stay declared before the
// three that take it; it is then also destroyed after them.
XFrameSource::XFrameSource(const Monitor& monitor)
    : x_("capture"), capture_(x_), cursor_(x_), damage_(x_), monitor_(monitor) {}

void XFrameSource::size(int& width, int& height) const {
    width = monitor_.width;
    height = monitor_.height;
}

bool XFrameSource::grab(CapturedFrame& frame) {
    // The changes are taken before the pixels: whatever is drawn after this
    // is reported again next time.
    bool known = damage_.takeAreas(monitor_, frame.damage);
    if (!capture_.grabChanges(monitor_, known, frame))
        return false;
    frame.cursor = cursor_.read(monitor_);
    return true;
}

bool XFrameSource::fetchRows(const RowSpan& rows, const RowSpan& next, CapturedFrame& frame) {
    return capture_.fetchRows(monitor_, rows, next, frame);
}

std::string XFrameSource::describe() const {
    return monitor_.name + " " + std::to_string(monitor_.width) + "x" + std::to_string(monitor_.height) + "+" +
           std::to_string(monitor_.x) + "+" + std::to_string(monitor_.y);
}

}  // namespace streamer
