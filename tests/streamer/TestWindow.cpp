#include "TestWindow.h"

#include <cstdlib>
#include <cstring>

TestWindow::TestWindow(int x, int y, int width, int height, Rgb colour) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    uint32_t values[] = {uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    setWmName("tavi test window");
    map();
}

TestWindow::~TestWindow() { xcb_disconnect(connection_); }

xcb_atom_t TestWindow::atom(const char* name) const {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void TestWindow::setNetName(const std::string& utf8) {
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

void TestWindow::resize(int width, int height) {
    uint32_t values[] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void TestWindow::move(int x, int y) {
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
    xcb_destroy_window(connection_, window_);
    sync();
}

void TestWindow::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
