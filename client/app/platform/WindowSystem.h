// Which of Qt's window system plugins the client runs on. In a Wayland
// session it runs natively, with XWayland as the fallback when Qt's Wayland
// plugin is missing or the compositor refuses it. Qt 5 itself stays on
// XWayland in GNOME's Wayland session because GNOME draws no title bars, but
// the client's windows are frameless and draw themselves, so that reason
// does not apply here; natively they stay sharp at any scale and need no
// XWayland at all.
#pragma once

class WindowSystem {
public:
    // Call before the application object exists. A platform the user chose
    // through QT_QPA_PLATFORM is kept.
    static void preferNativeWayland();

    // Call before the application object exists. The drawn windows scale
    // with the desktop as other Qt programs do: by Xft.dpi on X11 (192 dpi
    // draws them twice as large), by the output's scale on Wayland, and by
    // QT_SCALE_FACTOR; whole factors, so that their fixed pixel layout stays
    // crisp. Images come at the screen's density.
    static void followDesktopScale();

    // Whether a compositor blends the client's translucent pixels with what
    // lies beneath: always on Wayland; on X11 only while a compositing
    // manager holds the _NET_WM_CM_S<screen> selection. Without one, X shows
    // the transparent pixels of a window black. Call with the application
    // object in place.
    static bool hasCompositor();

private:
    static bool inWaylandSession();
};
