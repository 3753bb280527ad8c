/*
 * Turns one X window into a stream of frames by naming its off-screen pixmap and letting
 * ScreenCapture grab from it. Each grab takes the reported damage, reads the window's place, names
 * a new pixmap if the old one no longer fits, and then fetches pixels; when the window is hidden
 * or gone it falls back to lastPicture. area_ is the pixmap's own rectangle and changes only along
 * with the pixmap, while the window's place on the root serves the pointer. The closing is noted
 * in closedAt_ by the damage listener or by a failed read, and ended measures from there.
 */
#include "x11/WindowFrameSource.h"

#include "StreamerTrace.h"

#include <xcb/composite.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace streamer {
namespace {

// How long a closed window's last picture stays.
constexpr int64_t kClosedPictureMicros = 1000000;
// The failure the engine passes on to the client.
constexpr const char* kClosedLine = "the shared window was closed";

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// A monotonic clock, so that setting the system time neither shortens nor prolongs the closed
// window's last picture.
int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reply, or null; the error that comes instead is freed. (Taking the
// error as an argument beside the reply call would copy it before that call
// sets it: the order of arguments is the compiler's.)
template <typename T, typename Cookie>
XReply<T> replyOrNull(T* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection,
                      Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    T* reply = replyOf(connection, cookie, &error);
    std::free(error);
    return XReply<T>(reply, &std::free);
}

// NameWindowPixmap came with XComposite 0.2.
bool compositeAvailable(xcb_connection_t* connection) {
    // Checked before any XComposite request, because xcb shuts down a connection on which a
    // request of an absent extension is made.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_composite_id);
    if (!extension || !extension->present)
        return false;
    XReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr),
        &std::free);
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// The screen holding the window's middle; else the first, or the window's
// own size without any.
Monitor screenUnder(int x, int y, int width, int height, const std::vector<Monitor>& screens) {
    // A window at x 1800 and 400 wide has its middle at 2000, so it belongs to a screen starting
    // at 1920 although its left edge lies on the one before.
    int middleX = x + width / 2, middleY = y + height / 2;
    for (const Monitor& screen : screens)
        if (middleX >= screen.x && middleX < screen.x + screen.width && middleY >= screen.y &&
            middleY < screen.y + screen.height)
            return screen;
    if (!screens.empty())
        return screens.front();
    return {"window", 0, 0, width, height};
}

}  // namespace

// The damage listener may report the closing as soon as damage_ is built, so closedAt_ is declared
// before it and is ready by then. usable_ is set last, and each early return leaves it false.
WindowFrameSource::WindowFrameSource(uint32_t window, const std::vector<Monitor>& screens)
    : x_("window capture"), window_(window), capture_(x_), cursor_(x_), damage_(x_, window, [this] { noteClosed(); }) {
    if (!x_.valid() || !capture_.usable())
        return;
    if (!serverCanShare(x_)) {
        trace(kTraceError, "capture", "the X server has no XComposite, cannot share a single window");
        return;
    }
    if (!readPlace(place_) || !redirect()) {
        trace(kTraceError, "capture", "%s", kClosedLine);
        return;
    }
    if (!capture_.takesDepth(place_.depth)) {
        trace(kTraceError, "capture", "window depth %u is not 32-bit pixels, cannot capture it", place_.depth);
        return;
    }
    screen_ = screenUnder(place_.x, place_.y, place_.width, place_.height, screens);
    // Set before the first grab, so that size answers with the window's size from the start.
    area_ = {"window", 0, 0, place_.width, place_.height};
    usable_ = true;
}

bool WindowFrameSource::serverCanShare(const XConnection& x) { return x.valid() && compositeAvailable(x.get()); }

WindowFrameSource::~WindowFrameSource() {
    releasePixmap();
    // The redirection ends with the connection.
}

// The checked request waits for the server's answer, so a window that went away since its place
// was read is noticed here.
bool WindowFrameSource::redirect() {
    xcb_generic_error_t* error = xcb_request_check(
        x_.get(), xcb_composite_redirect_window_checked(x_.get(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    std::free(error);
    return error == nullptr;
}

bool WindowFrameSource::readPlace(Place& place) {
    xcb_connection_t* connection = x_.get();
    // All three questions are sent before the first answer is awaited, which costs one round trip
    // instead of three.
    xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(connection, window_);
    xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(connection, window_);
    xcb_translate_coordinates_cookie_t originAsked = xcb_translate_coordinates(connection, window_, x_.root(), 0, 0);
    auto geometry = replyOrNull(xcb_get_geometry_reply, connection, geometryAsked);
    auto attributes = replyOrNull(xcb_get_window_attributes_reply, connection, attributesAsked);
    auto origin = replyOrNull(xcb_translate_coordinates_reply, connection, originAsked);
    if (!geometry || !attributes || !origin)
        return false;
    // The geometry's size leaves the border out and the translated origin lies inside it, but the
    // pixmap includes it: origin 102, width 800 and border 2 give x 100 and width 804.
    int border = geometry->border_width;
    place.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    place.x = origin->dst_x - border;
    place.y = origin->dst_y - border;
    place.width = geometry->width + 2 * border;
    place.height = geometry->height + 2 * border;
    place.depth = geometry->depth;
    return true;
}

// The pixmap before stays until the new one is there: it holds the last
// picture.
bool WindowFrameSource::namePixmap(const Place& place) {
    xcb_pixmap_t pixmap = xcb_generate_id(x_.get());
    xcb_generic_error_t* error =
        xcb_request_check(x_.get(), xcb_composite_name_window_pixmap_checked(x_.get(), window_, pixmap));
    std::free(error);
    if (error)
        return false;
    releasePixmap();
    pixmap_ = pixmap;
    // Grabbing from the new pixmap also drops the kept picture, which showed the old one.
    if (!capture_.grabFrom(pixmap, place.depth)) {
        releasePixmap();
        return false;
    }
    // Moves only once the new pixmap is in use: after a failure to name one, the old area still
    // matches the old pixmap.
    area_ = {"window", 0, 0, place.width, place.height};
    return true;
}

void WindowFrameSource::releasePixmap() {
    if (!pixmap_)
        return;
    xcb_free_pixmap(x_.get(), pixmap_);
    // The flush sends the release at once, as no reply is awaited that would do so.
    xcb_flush(x_.get());
    pixmap_ = 0;
}

void WindowFrameSource::size(int& width, int& height) const {
    width = area_.width;
    height = area_.height;
}

bool WindowFrameSource::grab(CapturedFrame& frame) {
    dropErrors();
    // The changes are taken before the pixels: whatever is drawn after this
    // is reported again next time.
    bool known = damage_.takeAreas(area_, frame.damage);
    Place place;
    // Whether the listener saw the closing first or this read fails, both lead to the same state;
    // noteClosed may be called again without harm.
    if (closedAt_ != 0 || !readPlace(place)) {
        noteClosed();
        return lastPicture(frame);
    }
    if (!place.viewable) {
        // An unmapped window loses its pixmap and gets another when it is mapped again, so the
        // name held now serves only for the last picture.
        pixmapCurrent_ = false;
        return lastPicture(frame);
    }
    bool resized = place.width != area_.width || place.height != area_.height;
    // If naming fails, the condition still holds on the next grab, which tries again.
    if (!pixmapCurrent_ || resized || !pixmap_) {
        if (!namePixmap(place))
            return lastPicture(frame);
        pixmapCurrent_ = true;
        // The areas taken above refer to the old pixmap, so the new one is fetched whole.
        known = false;
    }
    place_ = place;
    if (!capture_.grabChanges(area_, known, frame))
        return false;
    // The pointer is looked up by the window's place on the root, whereas the pixels above are
    // addressed from the pixmap's corner.
    frame.cursor = cursor_.read({"", place.x, place.y, place.width, place.height});
    return true;
}

bool WindowFrameSource::lastPicture(CapturedFrame& frame) {
    frame.cursor = {};
    frame.damage.clear();
    // Empty damage passed as known makes ScreenCapture hand out its kept picture without a new
    // request; if it keeps none, it reads the pixmap whole or in bands.
    if (pixmap_)
        return capture_.grabChanges(area_, true, frame);
    size_t bytes = size_t(area_.width) * area_.height * 4;
    // The black picture is reported as changed only when it is first made or its size differs;
    // after that it counts as unchanged.
    if (black_.size() != bytes) {
        black_.assign(bytes, 0);
        frame.damage.push_back({0, 0, area_.width, area_.height});
    }
    frame.pixels = black_.data();
    frame.stride = area_.width * 4;
    frame.width = area_.width;
    frame.height = area_.height;
    frame.format = PixelFormat::BGRx;
    frame.holdAllRows();
    return bytes > 0;
}

bool WindowFrameSource::fetchRows(const RowSpan& rows, const RowSpan& next, CapturedFrame& frame) {
    return capture_.fetchRows(area_, rows, next, frame);
}

void WindowFrameSource::noteClosed() {
    int64_t open = 0;
    // Only the first call finds 0 and stores its time, so later ones from either thread neither
    // extend the wait nor trace again.
    if (closedAt_.compare_exchange_strong(open, steadyMicros()))
        trace(kTraceWarning, "capture", "the shared window is gone, its last picture stays a moment");
}

bool WindowFrameSource::ended() const {
    int64_t closedAt = closedAt_;
    // Closed at 5,000,000, the source is still running at 5,999,999 and has ended at 6,000,000.
    if (closedAt == 0 || steadyMicros() - closedAt < kClosedPictureMicros)
        return false;
    // Said as the stream ends, so that it is the failure the engine finds.
    if (!endTraced_.exchange(true))
        trace(kTraceError, "capture", "%s", kClosedLine);
    return true;
}

void WindowFrameSource::dropErrors() {
    // Errors of requests sent unchecked arrive as events on this connection and would pile up in
    // its queue if nobody read them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get()))
        std::free(event);
}

std::string WindowFrameSource::describe() const {
    // Gives for example "window 0x1a00007 800x600", the size being the pixmap's with its border.
    char text[64];
    std::snprintf(text, sizeof text, "window 0x%x %dx%d", unsigned(window_), area_.width, area_.height);
    return text;
}

}  // namespace streamer
