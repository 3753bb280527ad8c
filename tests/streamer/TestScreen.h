// Paints known content on the X display for the capture to pick up: an
// override-redirect window over the whole screen, filled with rectangles.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
};

class TestScreen {
public:
    TestScreen();
    ~TestScreen();

    bool valid() const { return window_ != 0; }
    void fill(int x, int y, int width, int height, Rgb colour);
    // Parks the pointer where it cannot hide sampled pixels.
    void movePointer(int x, int y);
    // Returns once the server has carried out everything sent so far.
    void sync();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_window_t root_ = 0;
};
