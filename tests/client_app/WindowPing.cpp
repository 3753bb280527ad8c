/*
 * Sends a window a ping over its own X connection and times the wait for the reply. The
 * constructor connects, looks up two atoms and selects events on the root window, which has to
 * happen before ping() or the reply would not be delivered here. ping() then alternates between
 * answered(), which drains the queued events, and a sleep on the socket until the deadline.
 */
#include "WindowPing.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const uint32_t value = reply ? reply->atom : 0;
    free(reply);
    return value;
}

}  // namespace

WindowPing::WindowPing() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    protocols_ = atom(connection_, "WM_PROTOCOLS");
    pingAtom_ = atom(connection_, "_NET_WM_PING");
    // The answer is sent to the root window for its structure's listeners.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection_);
}

WindowPing::~WindowPing() {
    if (connection_)
        xcb_disconnect(connection_);
}

int WindowPing::ping(uint32_t window, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // A new stamp for each call keeps a late reply to a ping that timed out from being counted for
    // this one.
    const uint32_t stamp = ++stamp_;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols_;
    message.data.data32[0] = pingAtom_;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    while (!answered(stamp)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return -1;
        // answered() has just emptied XCB's own queue; an event left there would not wake poll(),
        // which sees only the socket.
        pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&ready, 1, int(left));
    }
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool WindowPing::answered(uint32_t stamp) {
    bool found = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks an event sent by another client, as the reply is, so it is masked off
        // before the types are compared.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
            found = found || (reply->data.data32[0] == pingAtom_ && reply->data.data32[1] == stamp);
        }
        free(event);
    }
    return found;
}
