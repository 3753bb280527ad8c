// The windows a user may share alone. With an EWMH window manager, its
// top-level windows (_NET_CLIENT_LIST, minimised ones too) but docks and
// desktops; without one (a bare X server), the root window's mapped
// InputOutput children that carry WM_STATE or a name, popups (override-
// redirect windows) left out. Titles from _NET_WM_NAME, else WM_NAME; icons
// from _NET_WM_ICON. Every property is read within a bound.
// Read on the thread that owns the connection given.
#pragma once

#include "StreamerIntf.h"

#include <vector>

namespace streamer {

class XConnection;

class WindowList {
public:
    static std::vector<_WindowInfo> read(const XConnection& x);
};

}  // namespace streamer
