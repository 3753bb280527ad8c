// Holds back the X server's own blanking while held: the screen-saver
// extension's suspend (per client, so the connection stays open while it is
// held) and DPMS, switched back on afterwards only if it was on before. On a
// Wayland desktop's XWayland the X server blanks nothing of the desktop, so
// the owner uses this only on X11. GUI thread.
#pragma once

struct xcb_connection_t;

class XBlankingSuspend {
public:
    XBlankingSuspend() = default;
    ~XBlankingSuspend();
    XBlankingSuspend(const XBlankingSuspend&) = delete;
    XBlankingSuspend& operator=(const XBlankingSuspend&) = delete;

    void hold();
    void release();

private:
    void suspendSaver(bool suspend);
    bool dpmsEnabled() const;

    xcb_connection_t* connection_ = nullptr;
    bool dpmsSwitchedOff_ = false;
};
