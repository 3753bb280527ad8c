/*
 * Opens an X connection of its own for the length of a hold and sends the requests over it; a set
 * connection_ is what marks the hold. Whatever hold() changed is undone by release() before the
 * connection closes. Without a display, or where the server lacks an extension, that part is
 * skipped.
 */
#include "XBlankingSuspend.h"

#include <QDebug>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

XBlankingSuspend::~XBlankingSuspend() { release(); }

void XBlankingSuspend::hold() {
    if (connection_)
        return;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        qDebug() << "idle inhibition: no X display, the X server's blanking is left alone";
        // xcb_connect returns an object even on failure, and that one has to be disconnected too.
        // With connection_ back at null, release() does nothing and a later hold() tries again.
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    suspendSaver(true);
    if (dpmsEnabled()) {
        xcb_dpms_disable(connection_);
        dpmsSwitchedOff_ = true;
    }
    // xcb only queues requests, and nothing else here would push them out while the connection
    // sits idle.
    xcb_flush(connection_);
}

void XBlankingSuspend::release() {
    if (!connection_)
        return;
    suspendSaver(false);
    if (dpmsSwitchedOff_)
        xcb_dpms_enable(connection_);
    dpmsSwitchedOff_ = false;
    // Waits for the server to have taken the requests before the connection,
    // whose end would also lift the suspend, goes.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

void XBlankingSuspend::suspendSaver(bool suspend) {
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(connection_, &xcb_screensaver_id);
    if (saver && saver->present)
        xcb_screensaver_suspend(connection_, suspend ? 1 : 0);
}

bool XBlankingSuspend::dpmsEnabled() const {
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection_, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return false;
    xcb_dpms_info_reply_t* info = xcb_dpms_info_reply(connection_, xcb_dpms_info(connection_), nullptr);
    const bool enabled = info && info->state;
    std::free(info);
    return enabled;
}
