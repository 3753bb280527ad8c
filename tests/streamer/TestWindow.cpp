/*
 * Creates one window on an X connection of its own, names it and maps it, then lets a test change
 * its properties, contents, size, place and visibility. Each of those changes ends in sync, so
 * another client that looks afterwards finds it already made. Without a display, or without a
 * 32-bit visual when alpha is asked for, the constructor returns early and id() is 0.
 */
#include "TestWindow.h"

#include <cstdlib>
#include <cstring>

namespace {

// Walks the depths the screen allows and takes the first TrueColor visual of depth 32; 0, which is
// no valid visual, when there is none.
xcb_visualid_t visualOfDepth32(xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return visuals.data->visual_id;
    }
    return 0;
}

}  // namespace

TestWindow::TestWindow(int x, int y, int width, int height, Rgb colour, bool withAlpha) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    uint32_t pixel = uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    xcb_visualid_t visual = withAlpha ? visualOfDepth32(screen) : screen->root_visual;
    if (!visual)
        return;
    window_ = xcb_generate_id(connection_);
    if (withAlpha) {
        // Another depth than the root's needs a colormap and border of its own.
        xcb_colormap_t colormap = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        // Values follow the order of the mask's bits: background, border, colormap. The top byte
        // is the alpha, so red becomes 0xFFFF0000, fully opaque. A border or colormap left to be
        // copied from the parent would fail with a Match error, as the depths differ.
        uint32_t values[] = {0xFF000000u | pixel, 0, colormap};
        xcb_create_window(connection_, 32, window_, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    } else {
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL, &pixel);
    }
    // Named before it is mapped, so that whoever reacts to the mapping can already read a name.
    setWmName("tavi test window");
    map();
}

// Closing the connection makes the server free the window, its graphics context and its colormap.
TestWindow::~TestWindow() { xcb_disconnect(connection_); }

xcb_atom_t TestWindow::atom(const char* name) const {
    // The 0 asks the server to create the atom if no client has yet. This waits for a reply, which
    // is the caller's to free; without one the result is XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void TestWindow::setNetName(const std::string& utf8) {
    // Format 8 counts the length in bytes, with no terminator; an empty string leaves an empty
    // property rather than removing it.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        uint32_t(utf8.size()), utf8.data());
    sync();
}

void TestWindow::setWmName(const std::string& latin1) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(latin1.size()), latin1.data());
    sync();
}

void TestWindow::setIcon(const std::vector<uint32_t>& words) {
    // Format 32 counts the length in words, not bytes: a 2 x 2 icon is width, height and four
    // pixels, so 6.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        uint32_t(words.size()), words.data());
    sync();
}

void TestWindow::setType(const char* typeName) {
    xcb_atom_t type = atom(typeName);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &type);
    sync();
}

void TestWindow::fill(int x, int y, int width, int height, Rgb colour) {
    // Made at the first fill and kept for later ones; a window that is never drawn into needs
    // none.
    if (!gc_) {
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    }
    // The top byte keeps the rectangle opaque in a window with alpha; without it the pixels would
    // be fully transparent there.
    uint32_t pixel = 0xFF000000u | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t rectangle{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
    sync();
}

void TestWindow::resize(int width, int height) {
    uint32_t values[] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void TestWindow::move(int x, int y) {
    // A negative position survives the cast: -10 becomes 0xFFFFFFF6, whose low 16 bits the server
    // reads as -10 again.
    uint32_t values[] = {uint32_t(x), uint32_t(y)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void TestWindow::unmap() {
    xcb_unmap_window(connection_, window_);
    sync();
}

void TestWindow::map() {
    xcb_map_window(connection_, window_);
    sync();
}

void TestWindow::destroy() {
    // window_ keeps its value, so id() still names the window that is gone; the setters must not
    // be used after this.
    xcb_destroy_window(connection_, window_);
    sync();
}

void TestWindow::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
