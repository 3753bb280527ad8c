/*
 * Turns off the GL integration of Qt's xcb plugin through the environment, which the plugin reads
 * as it starts.
 */
#include "RasterGraphics.h"

#include <QByteArray>
#include <QtGlobal>

void RasterGraphics::keepOpenGlUnloaded() {
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}
