/*
 * Asks the compositor for its outputs over a short-lived connection and returns those with a
 * usable size, sorted by position. The first roundtrip runs onGlobal, which binds the outputs and
 * the xdg-output manager; the second brings the events that fill in each Monitor. Both wl_output
 * and xdg-output write to the same Monitor, and the logical flag lets xdg-output's place and size
 * win whichever comes first. The callbacks run inside the roundtrips on the calling thread, so the
 * shared Registry needs no lock.
 */
#include "portal/WaylandOutputs.h"

#include "StreamerTrace.h"

#include "xdg-output-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace streamer {
namespace {

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    Monitor monitor;
    bool logical = false;  // placed and sized by xdg-output
};

struct Registry {
    // Held by pointer because each Output's address is its listeners' user data and must not
    // change when the vector grows.
    std::vector<std::unique_ptr<Output>> outputs;
    zxdg_output_manager_v1* manager = nullptr;
};

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char* make,
                const char* model, int32_t) {
    auto* output = static_cast<Output*>(data);
    // The logical layout already applies the desktop's scaling, so wl_output's values must not
    // overwrite it. At scale 2 a 3840 x 2160 mode is 1920 x 1080 there.
    if (output->logical)
        return;
    output->monitor.x = x;
    output->monitor.y = y;
    // A stand-by name for compositors without xdg-output names; onName replaces it if it comes
    // later.
    if (output->monitor.name.empty())
        output->monitor.name = std::string(make) + " " + model;
}

void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* output = static_cast<Output*>(data);
    // An output may announce several modes; only the current one gives its size.
    if ((flags & WL_OUTPUT_MODE_CURRENT) && !output->logical) {
        output->monitor.width = width;
        output->monitor.height = height;
    }
}

// libwayland aborts when an event meets a null listener slot, so ignored events need a function
// too.
void ignoreDone(void*, wl_output*) {}
void ignoreScale(void*, wl_output*, int32_t) {}
void ignoreText(void*, wl_output*, const char*) {}

// Bound at version 2: the name and description events never come.
const wl_output_listener kOutputListener = {onGeometry, onMode, ignoreDone, ignoreScale, ignoreText, ignoreText};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->logical = true;
    output->monitor.x = x;
    output->monitor.y = y;
}

void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* output = static_cast<Output*>(data);
    output->logical = true;
    output->monitor.width = width;
    output->monitor.height = height;
}

void ignoreXdgDone(void*, zxdg_output_v1*) {}

void onName(void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->monitor.name = name; }

void ignoreDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {onLogicalPosition, onLogicalSize, ignoreXdgDone, onName,
                                                    ignoreDescription};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* state = static_cast<Registry*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        // Binding above the advertised version is a protocol error, hence the minimum: an offer of
        // 4 is bound at 2, an offer of 1 at 1.
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        state->outputs.push_back(std::move(output));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        // The manager may be announced before or after the outputs, so the xdg-outputs are
        // requested only once the first roundtrip is over.
        state->manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
    }
}

void ignoreGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, ignoreGlobalRemove};

// Must run before the display is disconnected, as the proxies belong to it. Each xdg-output goes
// before the wl_output it describes.
void release(Registry& state) {
    for (auto& output : state.outputs) {
        if (output->xdg)
            zxdg_output_v1_destroy(output->xdg);
        wl_output_destroy(output->output);
    }
    if (state.manager)
        zxdg_output_manager_v1_destroy(state.manager);
}

}  // namespace

std::vector<Monitor> readWaylandOutputs() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        // The variable may be unset here, since libwayland then tries its default socket name.
        const char* name = std::getenv("WAYLAND_DISPLAY");
        trace(kTraceWarning, "display", "cannot reach the Wayland compositor %s", name ? name : "(unset)");
        return {};
    }
    Registry state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &state);
    // First the globals, then the outputs' own events.
    wl_display_roundtrip(display);
    if (state.manager)
        for (auto& output : state.outputs) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(state.manager, output->output);
            zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
        }
    // The binds made in onGlobal went out after the first sync request, so only this roundtrip
    // guarantees that their events have arrived.
    wl_display_roundtrip(display);
    std::vector<Monitor> monitors;
    for (auto& output : state.outputs)
        if (output->monitor.width > 0 && output->monitor.height > 0)
            monitors.push_back(output->monitor);
    release(state);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // In the compositor's layout order, as the X path lists its monitors.
    std::stable_sort(monitors.begin(), monitors.end(),
                     [](const Monitor& a, const Monitor& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return monitors;
}

}  // namespace streamer
