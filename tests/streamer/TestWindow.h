// A top-level window of one colour on the X display, as a program would make
// it: named, and with an icon where the test gives one. The server paints
// its background, so it shows its colour wherever it is exposed.
#pragma once

#include "TestScreen.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

class TestWindow {
public:
    // withAlpha: of the screen's 32-bit visual, with an alpha channel (as
    // many programs' windows are), opaque.
    TestWindow(int x, int y, int width, int height, Rgb colour, bool withAlpha = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    uint32_t id() const { return window_; }
    // Draws a rectangle into the window, as its program would.
    void fill(int x, int y, int width, int height, Rgb colour);
    // _NET_WM_NAME as UTF8_STRING.
    void setNetName(const std::string& utf8);
    // WM_NAME as STRING, in Latin-1.
    void setWmName(const std::string& latin1);
    // _NET_WM_ICON's words.
    void setIcon(const std::vector<uint32_t>& words);
    // _NET_WM_WINDOW_TYPE, by the type's atom name.
    void setType(const char* typeName);
    void resize(int width, int height);
    void move(int x, int y);
    void unmap();
    void map();
    void destroy();
    // Returns once the server has carried out everything sent so far.
    void sync();
    xcb_connection_t* connection() const { return connection_; }
    xcb_atom_t atom(const char* name) const;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};
