#include "x11/DamageWatcher.h"

#include "StreamerTrace.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace streamer {
namespace {

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// Each connection must agree on the extensions' versions before using them;
// damage reports and regions need XDamage 1.1 and XFixes 2.
bool agreeVersions(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return false;
    XReply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr), &std::free);
    XReply<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr), &std::free);
    return damage && fixes && fixes->major_version >= 2;
}

}  // namespace

DamageWatcher::DamageWatcher(XConnection& x) : x_(x), reports_("damage") { watch(reports_.root()); }

DamageWatcher::DamageWatcher(XConnection& x, xcb_window_t window, std::function<void()> onDestroyed)
    : x_(x), reports_("window damage"), window_(window), onDestroyed_(std::move(onDestroyed)) {
    watch(window);
}

void DamageWatcher::watch(xcb_window_t window) {
    if (!x_.valid() || !reports_.valid() || !agreeVersions(x_.get()) || !agreeVersions(reports_.get())) {
        trace(kTraceWarning, "capture", "no XDamage, capture grabs the whole picture at the frame rate");
        return;
    }
    notifyEvent_ = xcb_get_extension_data(reports_.get(), &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    if (window_) {
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(reports_.get(), window_, XCB_CW_EVENT_MASK, &mask);
    }
    damage_ = xcb_generate_id(reports_.get());
    xcb_damage_create(reports_.get(), damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    // Made known to the server before the capture's connection names it.
    std::free(xcb_get_input_focus_reply(reports_.get(), xcb_get_input_focus(reports_.get()), nullptr));
    region_ = xcb_generate_id(x_.get());
    xcb_xfixes_create_region(x_.get(), region_, 0, nullptr);
    xcb_flush(x_.get());
    listener_ = std::thread(&DamageWatcher::listen, this);
}

DamageWatcher::~DamageWatcher() {
    if (!damage_)
        return;
    xcb_xfixes_destroy_region(x_.get(), region_);
    xcb_flush(x_.get());
    // Ends the listener's wait; the connection goes with reports_.
    shutdown(xcb_get_file_descriptor(reports_.get()), SHUT_RDWR);
    listener_.join();
}

bool DamageWatcher::wakeOnChange(std::function<void()> wake) {
    if (!available())
        return false;
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wake_ = std::move(wake);
    return true;
}

void DamageWatcher::listen() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(reports_.get())) {
        bool changed = handle(*event);
        std::free(event);
        if (!changed)
            continue;
        pending_ = true;
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            wake = wake_;
        }
        if (wake)
            wake();
    }
}

bool DamageWatcher::handle(const xcb_generic_event_t& event) {
    uint8_t type = event.response_type & 0x7F;
    if (type == notifyEvent_)
        return true;
    if (!window_)
        return false;
    if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window_)
        onDestroyed_();
    // Errors (a window gone before it was watched) are not changes.
    return type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
           type == XCB_DESTROY_NOTIFY;
}

bool DamageWatcher::takeAreas(const Monitor& monitor, std::vector<FrameRect>& areas) {
    areas.clear();
    if (!available())
        return false;
    // No report since the last take: the damage is still empty, and asking
    // the server would cost a round trip on every frame of a still screen.
    // A change drawn meanwhile is reported and taken next time.
    if (!pending_.exchange(false))
        return true;
    // Moves the damage into the region and empties it, in one request, so
    // nothing drawn in between is lost; the next change is reported anew.
    xcb_damage_subtract(x_.get(), damage_, XCB_NONE, region_);
    XReply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(x_.get(), xcb_xfixes_fetch_region(x_.get(), region_), nullptr), &std::free);
    if (!reply)
        return false;
    const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply.get());
    int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    for (int i = 0; i < count; ++i) {
        const xcb_rectangle_t& r = rectangles[i];
        int left = std::max<int>(r.x, monitor.x), top = std::max<int>(r.y, monitor.y);
        int right = std::min<int>(r.x + r.width, monitor.x + monitor.width);
        int bottom = std::min<int>(r.y + r.height, monitor.y + monitor.height);
        if (left < right && top < bottom)
            areas.push_back({left - monitor.x, top - monitor.y, right - left, bottom - top});
    }
    return true;
}

}  // namespace streamer
