/*
 * Opens the connection and finds the root window of the screen that DISPLAY selects. The members
 * are set only once every step has succeeded, so a failure leaves the object invalid with nothing
 * to release.
 */
#include "x11/XConnection.h"

#include "StreamerTrace.h"

#include <cstdlib>

namespace streamer {

XConnection::XConnection(const char* purpose) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        trace(kTraceWarning, "display", "no X display for %s: DISPLAY is not set", purpose);
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    // xcb_connect does not return null on failure but a connection in an error state, which must
    // still be disconnected.
    if (xcb_connection_has_error(connection)) {
        trace(kTraceWarning, "display", "cannot connect to X display %s for %s", display, purpose);
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For a display of ":0.1" screenNumber is 1, so the iterator advances once.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        trace(kTraceWarning, "display", "X display %s has no screen %d", display, screenNumber);
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = it.data->root;
}

XConnection::~XConnection() {
    if (connection_)
        xcb_disconnect(connection_);
}

}  // namespace streamer
