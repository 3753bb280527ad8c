/*
 * Has the X server collect screen damage and turns it into rectangles of one monitor. The server
 * sends an event when the collected damage stops being empty, and readEvents notes it in pending_;
 * takeChange only looks at that flag, while takeAreas clears it and empties the server's
 * collection. Until takeAreas runs, takeChange goes on returning true and further drawing brings
 * no new event.
 */
#include "DamageWatcher.h"

#include "StreamerTrace.h"
#include "XConnection.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace streamer {

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

DamageWatcher::DamageWatcher(XConnection& x) : x_(x) {
    if (!x_.valid())
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_.get(), &xcb_damage_id);
    XReply<xcb_damage_query_version_reply_t> version(
        extension && extension->present
            ? xcb_damage_query_version_reply(x_.get(), xcb_damage_query_version(x_.get(), 1, 1), nullptr)
            : nullptr,
        &std::free);
    // Regions to receive the damage come from XFixes 2.
    XReply<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(x_.get(), xcb_xfixes_query_version(x_.get(), 4, 0), nullptr), &std::free);
    if (!version || !fixes || fixes->major_version < 2) {
        trace(kTraceWarning, "capture", "no XDamage, capture grabs the whole screen at the frame rate");
        return;
    }
    // The server assigns each extension its event numbers, so the notify code is an offset from
    // first_event.
    notifyEvent_ = extension->first_event + XCB_DAMAGE_NOTIFY;
    damage_ = xcb_generate_id(x_.get());
    xcb_damage_create(x_.get(), damage_, x_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    region_ = xcb_generate_id(x_.get());
    xcb_xfixes_create_region(x_.get(), region_, 0, nullptr);
    xcb_flush(x_.get());
}

DamageWatcher::~DamageWatcher() {
    if (!damage_)
        return;
    xcb_xfixes_destroy_region(x_.get(), region_);
    xcb_damage_destroy(x_.get(), damage_);
    xcb_flush(x_.get());
}

void DamageWatcher::readEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
        // The top bit marks events sent by another client and is masked off; events of other kinds
        // are dropped here.
        if ((event->response_type & 0x7F) == notifyEvent_)
            pending_ = true;
        std::free(event);
    }
}

bool DamageWatcher::takeChange() {
    if (!damage_)
        return true;
    readEvents();
    return pending_;
}

bool DamageWatcher::takeAreas(const Monitor& monitor, std::vector<FrameRect>& areas) {
    areas.clear();
    if (!damage_)
        return false;
    // Events already queued are read before the flag is cleared; left over, they would later
    // report damage that this call takes.
    readEvents();
    pending_ = false;
    // Moves the damage into the region and empties it, in one request, so
    // nothing drawn in between is lost.
    xcb_damage_subtract(x_.get(), damage_, XCB_NONE, region_);
    XReply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(x_.get(), xcb_xfixes_fetch_region(x_.get(), region_), nullptr), &std::free);
    // The damage has been emptied by now, so the caller has to treat the whole monitor as changed.
    if (!reply)
        return false;
    const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply.get());
    int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    for (int i = 0; i < count; ++i) {
        const xcb_rectangle_t& r = rectangles[i];
        // With a monitor at x = 1920, a rectangle from 1900 to 2000 is cut to start at 1920 and
        // becomes x = 0, width 80.
        int left = std::max<int>(r.x, monitor.x), top = std::max<int>(r.y, monitor.y);
        int right = std::min<int>(r.x + r.width, monitor.x + monitor.width);
        int bottom = std::min<int>(r.y + r.height, monitor.y + monitor.height);
        if (left < right && top < bottom)
            areas.push_back({left - monitor.x, top - monitor.y, right - left, bottom - top});
    }
    return true;
}

}  // namespace streamer
