/*
 * Holds one X connection, and through it one window and one graphics context for all painting.
 * Painting and pointer moves end in sync, so a capture taken after they return can see their
 * effect. When no display can be reached the window stays 0, so valid() must be asked before
 * anything is painted.
 */
#include "TestScreen.h"

#include <cstdlib>

TestScreen::TestScreen() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    xcb_window_t window = xcb_generate_id(connection_);
    // Values follow the order of the mask's bits: background pixel, then override-redirect.
    uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window, 0, nullptr);
    window_ = window;
    sync();
}

TestScreen::~TestScreen() { xcb_disconnect(connection_); }

void TestScreen::fill(int x, int y, int width, int height, Rgb colour) {
    // Packs the channels as 0xRRGGBB, so {255, 128, 0} becomes 0xFF8000.
    uint32_t pixel = uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t rectangle{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
    sync();
}

void TestScreen::movePointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
    sync();
}

void TestScreen::sync() {
    // The server handles a client's requests in order, so the reply to this one proves the earlier
    // ones done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
