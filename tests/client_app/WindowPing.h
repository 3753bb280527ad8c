// Pings a window the way a desktop does (_NET_WM_PING, answered by the
// program's GUI thread to the root window), to measure from outside how
// long the program takes to answer its desktop.
#pragma once

#include <cstdint>

struct xcb_connection_t;

class WindowPing {
public:
    // On the display of $DISPLAY.
    WindowPing();
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool valid() const { return connection_ != nullptr; }
    // Milliseconds until window answered, or -1 when it did not within
    // timeoutMs.
    int ping(uint32_t window, int timeoutMs);

private:
    bool answered(uint32_t stamp);

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t protocols_ = 0;
    uint32_t pingAtom_ = 0;
    uint32_t stamp_ = 0;
};
