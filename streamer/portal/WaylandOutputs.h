// Lists the Wayland compositor's outputs (wl_output, named and placed through
// xdg-output), so screens can be offered before the portal's dialog, which
// lists none itself.
// Read on the caller's thread (init, a display change), on a connection
// of its own.
#pragma once

#include "Monitor.h"

#include <vector>

namespace streamer {

// Connects to WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR or a full socket
// path); empty when the compositor cannot be reached.
std::vector<Monitor> readWaylandOutputs();

}  // namespace streamer
