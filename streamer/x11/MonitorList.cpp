/*
 * Asks the X server for its active RandR monitors and turns them into rectangles to capture, in
 * root window coordinates. readMonitors cuts each entry to the root window's current size, drops
 * those with nothing left and splits the rest into automatic and explicitly set ones, returning
 * one of the two lists. Without a RandR reply, or when no entry survives, it returns one monitor
 * spanning the root window, so a valid connection gives at least one entry.
 */
#include "x11/MonitorList.h"

#include "StreamerTrace.h"
#include "x11/XConnection.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace streamer {
namespace {

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr), &std::free);
    // A monitor whose name cannot be read is still used, with an empty name.
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

Monitor wholeScreen(const XConnection& x) {
    Monitor screen;
    screen.name = "screen";
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), x.root()), nullptr), &std::free);
    if (geometry) {
        screen.width = geometry->width;
        screen.height = geometry->height;
    }
    return screen;
}

// Grabs outside the screen fail, so a monitor reaching past it (a layout in
// the middle of changing) is cut to the part that exists.
Monitor clippedTo(const Monitor& screen, Monitor monitor) {
    // The far edges are taken before x and y move: on a 1920 wide screen, x -100 and width 1920
    // give right 1820, then x 0 and width 1820. A monitor wholly outside ends at zero or less, as
    // x 2000 gives 1920 - 2000 = -80, which readMonitors drops.
    int right = std::min(monitor.x + monitor.width, screen.width);
    int bottom = std::min(monitor.y + monitor.height, screen.height);
    monitor.x = std::max(monitor.x, 0);
    monitor.y = std::max(monitor.y, 0);
    monitor.width = right - monitor.x;
    monitor.height = bottom - monitor.y;
    return monitor;
}

}  // namespace

std::vector<Monitor> readMonitors(const XConnection& x) {
    if (!x.valid())
        return {};
    xcb_connection_t* connection = x.get();
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, x.root(), 1), nullptr), &std::free);
    if (!reply) {
        trace(kTraceWarning, "display", "RandR monitors unavailable, capturing the whole screen");
        return {wholeScreen(x)};
    }
    Monitor screen = wholeScreen(x);
    std::vector<Monitor> automatic, explicitlySet;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Monitor monitor =
            clippedTo(screen, {atomName(connection, info->name), info->x, info->y, info->width, info->height});
        if (monitor.width > 0 && monitor.height > 0)
            (info->automatic ? automatic : explicitlySet).push_back(monitor);
    }
    std::vector<Monitor> monitors = explicitlySet.empty() ? automatic : explicitlySet;
    if (monitors.empty())
        monitors.push_back(screen);
    return monitors;
}

}  // namespace streamer
