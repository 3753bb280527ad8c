#include "CursorOverlay.h"

#include "StreamerTrace.h"
#include "XConnection.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace streamer {
namespace {

// The cursor's pixels are premultiplied ARGB.
void blendPixel(uint8_t* target, uint32_t argb) {
    uint32_t alpha = argb >> 24;
    if (alpha == 0)
        return;
    uint32_t inverse = 255 - alpha;
    for (int channel = 0; channel < 3; ++channel) {
        uint32_t source = (argb >> (8 * channel)) & 0xFF;
        target[channel] = static_cast<uint8_t>(source + (target[channel] * inverse + 127) / 255);
    }
}

}  // namespace

CursorOverlay::CursorOverlay(XConnection& x) : x_(x) {
    if (!x_.valid())
        return;
    // XFixes answers nothing until the client has announced its version.
    std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(x_.get(), xcb_xfixes_query_version(x_.get(), 4, 0), nullptr),
        &std::free);
    available_ = version != nullptr;
    if (!available_)
        trace(kTraceWarning, "capture", "no XFixes, the pointer is not drawn");
}

void CursorOverlay::draw(const Monitor& monitor, CapturedFrame& frame) {
    if (!available_)
        return;
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> cursor(
        xcb_xfixes_get_cursor_image_reply(x_.get(), xcb_xfixes_get_cursor_image(x_.get()), nullptr),
        &std::free);
    if (!cursor)
        return;
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    int left = cursor->x - cursor->xhot - monitor.x;
    int top = cursor->y - cursor->yhot - monitor.y;
    int firstRow = std::max(0, -top), lastRow = std::min<int>(cursor->height, frame.height - top);
    int firstColumn = std::max(0, -left), lastColumn = std::min<int>(cursor->width, frame.width - left);
    for (int row = firstRow; row < lastRow; ++row) {
        uint8_t* line = frame.pixels + static_cast<size_t>(top + row) * frame.stride;
        for (int column = firstColumn; column < lastColumn; ++column)
            blendPixel(line + (left + column) * 4, image[row * cursor->width + column]);
    }
}

}  // namespace streamer
