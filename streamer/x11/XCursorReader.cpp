/*
 * Fetches the pointer's current picture from the X server and places it in a monitor's
 * coordinates. The constructor settles once whether XFixes can be used, and read() returns an
 * empty image when it cannot.
 */
#include "x11/XCursorReader.h"

#include "StreamerTrace.h"
#include "x11/XConnection.h"

#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace streamer {

XCursorReader::XCursorReader(XConnection& x) : x_(x) {
    if (!x_.valid())
        return;
    // XFixes answers nothing until the client has announced its version.
    std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(x_.get(), xcb_xfixes_query_version(x_.get(), 4, 0), nullptr), &std::free);
    available_ = version != nullptr;
    if (!available_)
        trace(kTraceWarning, "capture", "no XFixes, the pointer is not drawn");
}

CursorImage XCursorReader::read(const Monitor& monitor) {
    if (!available_)
        return {};
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> cursor(
        xcb_xfixes_get_cursor_image_reply(x_.get(), xcb_xfixes_get_cursor_image(x_.get()), nullptr), &std::free);
    if (!cursor)
        return {};
    // XFixes gives premultiplied ARGB already.
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    // The copy keeps the pixels alive after the reply is freed on return; the next read()
    // overwrites them.
    image_.assign(pixels, pixels + static_cast<size_t>(cursor->width) * cursor->height);
    // The pointer's position is that of its hotspot, so the image's corner lies back by xhot and
    // yhot. With x 500, xhot 4 and a monitor at 400, the corner is at 96, and it may be negative
    // near an edge.
    return {true,
            cursor->x - cursor->xhot - monitor.x,
            cursor->y - cursor->yhot - monitor.y,
            cursor->width,
            cursor->height,
            image_.data()};
}

}  // namespace streamer
