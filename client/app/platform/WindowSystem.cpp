/*
 * Picks Qt's platform plugin and scaling before the application object exists, through the
 * environment and application attributes that Qt reads as it starts. Afterwards it tells whether
 * translucent windows work, going by the platform Qt really took, since the xcb fallback may be in
 * use.
 */
#include "WindowSystem.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Asks the X server on a connection of its own: Qt 5 keeps its own out of
// reach without private headers.
bool x11CompositingManagerRunning() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    bool running = false;
    if (!xcb_connection_has_error(connection)) {
        // xcb_connect has filled in the display's default screen: for screen 0 the name is
        // _NET_WM_CM_S0.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // The 1 means only if it exists: an atom nobody has created comes back as none, and then
        // no manager can hold the selection.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            running = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    // Due after a failed connect too, since xcb_connect returns an object to be freed even then.
    xcb_disconnect(connection);
    return running;
}

}  // namespace

void WindowSystem::preferNativeWayland() {
    if (inWaylandSession() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
}

void WindowSystem::followDesktopScale() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

bool WindowSystem::inWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

bool WindowSystem::hasCompositor() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland"))
        return true;
    return platform == QLatin1String("xcb") && x11CompositingManagerRunning();
}
