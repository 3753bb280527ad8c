#include "DamageWatcher.h"

#include "StreamerTrace.h"
#include "XConnection.h"

#include <cstdlib>
#include <memory>

namespace streamer {

DamageWatcher::DamageWatcher(XConnection& x) : x_(x) {
    if (!x_.valid())
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_.get(), &xcb_damage_id);
    std::unique_ptr<xcb_damage_query_version_reply_t, decltype(&std::free)> version(
        extension && extension->present
            ? xcb_damage_query_version_reply(x_.get(), xcb_damage_query_version(x_.get(), 1, 1), nullptr)
            : nullptr,
        &std::free);
    if (!version) {
        trace(kTraceWarning, "capture", "no XDamage, change-driven capture grabs at the frame rate");
        return;
    }
    notifyEvent_ = extension->first_event + XCB_DAMAGE_NOTIFY;
    damage_ = xcb_generate_id(x_.get());
    xcb_damage_create(x_.get(), damage_, x_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(x_.get());
}

DamageWatcher::~DamageWatcher() {
    if (!damage_)
        return;
    xcb_damage_destroy(x_.get(), damage_);
    xcb_flush(x_.get());
}

bool DamageWatcher::takeChange() {
    if (!damage_)
        return true;
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
        if ((event->response_type & 0x7F) == notifyEvent_)
            changed = true;
        std::free(event);
    }
    if (changed) {
        // Empties the damage region so the next change is reported again.
        xcb_damage_subtract(x_.get(), damage_, XCB_NONE, XCB_NONE);
        xcb_flush(x_.get());
    }
    return changed;
}

}  // namespace streamer
