// The client draws everything with Qt's raster engine. Qt's xcb plugin still
// loads its GLX integration when it connects, and with it the system's OpenGL
// driver: with Mesa's software renderer that is LLVM and some 45 MB of
// mapped libraries the program never uses.
#pragma once

class RasterGraphics {
public:
    // Call before the application object exists. A choice the user made
    // through Qt's own QT_XCB_GL_INTEGRATION is kept.
    static void keepOpenGlUnloaded();
};
