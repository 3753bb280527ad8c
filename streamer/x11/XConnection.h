// An owned connection to the X display named by DISPLAY.
// One thread uses a connection at a time: the screen list's is the media
// library's callers', the capture's the video thread's, the damage reports'
// the damage listener's.
#pragma once

#include <xcb/xcb.h>

namespace streamer {

class XConnection {
public:
    // Connects at once; check valid() before use (a trace says why not).
    explicit XConnection(const char* purpose);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool valid() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace streamer
