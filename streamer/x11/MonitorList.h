// Reads the RandR monitors of the X screen.
// Read on the thread that owns the connection given.
#pragma once

#include "Monitor.h"

#include <vector>

namespace streamer {

class XConnection;

// Monitors set explicitly (xrandr --setmonitor, or by a desktop) win over the
// automatic per-output ones: when both exist, the automatic ones usually span
// the explicit ones and would capture the same pixels twice.
std::vector<Monitor> readMonitors(const XConnection& x);

}  // namespace streamer
