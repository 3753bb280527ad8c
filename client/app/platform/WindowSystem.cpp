#include "WindowSystem.h"

#include <QByteArray>
#include <QtGlobal>

void WindowSystem::preferNativeWayland() {
    if (inWaylandSession() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
}

bool WindowSystem::inWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}
