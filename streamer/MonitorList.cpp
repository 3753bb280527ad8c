/*
 * Asks the X server for its monitors and turns the reply into plain Monitor values. Each query is
 * sent and its reply waited for in one go, so a call blocks for a round trip, plus one more for
 * each monitor's name. The root window's own size stands in when the monitors cannot be had or
 * none is usable.
 */
#include "MonitorList.h"

#include "StreamerTrace.h"
#include "XConnection.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>

namespace streamer {
namespace {

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    // xcb allocates replies with malloc, so they are released with free, not delete.
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr), &std::free);
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be given.
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

Monitor wholeScreen(const XConnection& x) {
    Monitor screen;
    screen.name = "screen";
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), x.root()), nullptr), &std::free);
    // If this query fails as well, the screen is still returned, with a size of 0x0.
    if (geometry) {
        screen.width = geometry->width;
        screen.height = geometry->height;
    }
    return screen;
}

}  // namespace

std::vector<Monitor> readMonitors(const XConnection& x) {
    if (!x.valid())
        return {};
    xcb_connection_t* connection = x.get();
    // The last argument, 1, asks for active monitors only.
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, x.root(), 1), nullptr),
        &std::free);
    if (!reply) {
        trace(kTraceWarning, "display", "RandR monitors unavailable, capturing the whole screen");
        return {wholeScreen(x)};
    }
    std::vector<Monitor> automatic, explicitlySet;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        if (info->width == 0 || info->height == 0)
            continue;
        Monitor monitor{atomName(connection, info->name), info->x, info->y, info->width, info->height};
        (info->automatic ? automatic : explicitlySet).push_back(monitor);
    }
    // Monitors that a client defined take the place of the automatic ones; the two kinds are not
    // mixed.
    std::vector<Monitor> monitors = explicitlySet.empty() ? automatic : explicitlySet;
    if (monitors.empty())
        monitors.push_back(wholeScreen(x));
    return monitors;
}

}  // namespace streamer
