// One X window shared alone: its pixels whatever covers it, centred on black
// at the mode's size, following a resize and keeping its last picture when
// hidden or closed; and the list of windows to choose from, with titles and
// icons. On a bare Xvfb without a window manager, whose part the tests play
// where they need one.
#include "StreamDecoder.h"
#include "StreamFixture.h"
#include "Streamer.h"
#include "TestWindow.h"
#include "TraceLog.h"
#include "x11/ScreenCapture.h"
#include "x11/WindowFrameSource.h"

#include <poll.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 5000ms;  // generous: the test machine may be loaded
constexpr Rgb kBlack{0, 0, 0};

// The shared window and the one that covers part of it, over a white screen.
constexpr int kWindowX = 50, kWindowY = 50, kWindowSide = 200;

std::vector<_WindowInfo> listedWindows(StreamerIntf& streamer) {
    std::vector<_WindowInfo> windows(size_t(std::max(streamer.windowCount(), 0)));
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(streamer.windowInfo(int(i), &windows[i]), 0);
    return windows;
}

std::optional<_WindowInfo> listed(StreamerIntf& streamer, uint32_t id) {
    for (const _WindowInfo& window : listedWindows(streamer))
        if (window.id == id)
            return window;
    return std::nullopt;
}

// Within what scaling rounds off, each channel.
bool nearArgb(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 3)
            return false;
    return true;
}

// An icon of one colour, as _NET_WM_ICON holds it.
void addIcon(std::vector<uint32_t>& words, uint32_t width, uint32_t height, uint32_t argb) {
    words.push_back(width);
    words.push_back(height);
    words.insert(words.end(), size_t(width) * height, argb);
}

// Whether the selection has an owner now.
bool selectionOwned(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

// Whether an XFixes event among those queued says the selection got an owner.
bool ownerSetAmongQueued(xcb_connection_t* c, uint8_t selectionNotify) {
    bool set = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7F) == selectionNotify)
            set = set || reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->owner != XCB_NONE;
        std::free(event);
    }
    return set;
}

// Where the test runs beside a compositing manager (TAVI_TEST_COMPOSITED),
// waits until it manages the screen: it owns the _NET_WM_CM_S0 selection,
// which XFixes tells as it happens.
bool compositorReady(TestWindow& probe) {
    if (!std::getenv("TAVI_TEST_COMPOSITED"))
        return true;
    xcb_connection_t* c = probe.connection();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_atom_t selection = probe.atom("_NET_WM_CM_S0");
    // Asked for before the owner is read, so that an owner coming in
    // between is told as well.
    xcb_xfixes_select_selection_input(c, probe.id(), selection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    if (selectionOwned(c, selection))
        return true;
    const uint8_t selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ownerSetAmongQueued(c, selectionNotify)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return false;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&readable, 1, int(left.count()));
    }
    return true;
}

class Window : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        TestWindow probe(0, 0, 1, 1, kBlack);
        ASSERT_TRUE(compositorReady(probe));
        probe.destroy();
        paintMonitor(0, kWhite);
        paintMonitor(1, kWhite);
    }

    // Waits for the stream to end by itself.
    bool waitForEnd(std::chrono::milliseconds limit) {
        return log_.waitFor("the stream stops", limit) && streamer_->isRunning() == 0;
    }

    TraceLog log_;
};

struct Layout {
    const char* name;
    int modeWidth, modeHeight;        // 0: left open
    int pictureWidth, pictureHeight;  // what the receiver gets
    int left, right;                  // the window's columns in it
    bool inBands;                     // the window's rows grabbed a band at a time
    bool withAlpha;                   // a window of 32-bit depth
};

class WindowLayout : public Window, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override {
        Window::SetUp();
        if (!GetParam().inBands)
            return;
        // The library's parts as linked into this test, so that the band
        // size reaches the capture: 40 rows of the window.
        streamer::ScreenCapture::setBandBytes(kWindowSide * 4 * 40);
        streamer_ = std::make_unique<streamer::Streamer>();
        streamer_->init();
        streamer_->setAudioDevice(kAudioNone);
    }
    void TearDown() override {
        Window::TearDown();
        streamer_.reset();
        streamer::ScreenCapture::setBandBytes(0);
    }
};

// A 200 x 200 window at 16:9: black bars left and right, the covering
// window's green nowhere.
TEST_P(WindowLayout, TheWindowAloneIsCentredOnBlackWhateverCoversIt) {
    const Layout& layout = GetParam();
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed, layout.withAlpha);
    ASSERT_NE(shared.id(), 0u) << "the server has a 32-bit visual";
    TestWindow cover(kWindowX + kWindowSide / 2, kWindowY + 20, 300, 300, kGreen);
    ASSERT_EQ(streamer_->windowChoice(), kWindowsListed);
    ASSERT_TRUE(listed(*streamer_, shared.id()));
    ASSERT_EQ(streamer_->setWindow(shared.id()), 0);
    useSettings(layout.modeWidth, layout.modeHeight);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_TRUE(decoder.valid());
    ASSERT_EQ(startStreaming(), 0);

    Picture picture;
    int w = layout.pictureWidth, h = layout.pictureHeight;
    ASSERT_TRUE(decoder.waitForColour(w / 2, h / 2, kRed, kPatience, &picture));
    EXPECT_EQ(picture.width, w);
    EXPECT_EQ(picture.height, h);
    int inset = 4;  // off the edges, where scaling blends
    for (int y : {inset, h / 4, h / 2, 3 * h / 4, h - 1 - inset})
        for (int x : {layout.left + inset, (layout.left + layout.right) / 2, layout.right - 1 - inset})
            EXPECT_TRUE(near(picture.at(x, y), kRed)) << x << "," << y;
    for (int y : {0, h / 2, h - 1}) {
        EXPECT_TRUE(near(picture.at(layout.left / 2, y), kBlack)) << "left bar at " << y;
        EXPECT_TRUE(near(picture.at((layout.right + w) / 2, y), kBlack)) << "right bar at " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowLayout,
                         ::testing::Values(Layout{"ModeSize", 320, 180, 320, 180, 70, 250, false, false},
                                           // The screen it lies on: a monitor of 640 x 360.
                                           Layout{"ScreenSize", 0, 0, 640, 360, 140, 500, false, false},
                                           Layout{"InBands", 320, 180, 320, 180, 70, 250, true, false},
                                           Layout{"WithAlpha", 320, 180, 320, 180, 70, 250, false, true}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

TEST_F(Window, AResizeIsFollowedAndAMoveChangesNothing) {
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed);
    ASSERT_EQ(streamer_->setWindow(shared.id()), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));

    // 4:1 in 16:9: the whole width, bars above and below.
    shared.resize(400, 100);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(160, 20, kBlack, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(160, 90), kRed));
    EXPECT_TRUE(near(picture.at(6, 90), kRed));
    EXPECT_TRUE(near(picture.at(313, 90), kRed));
    EXPECT_TRUE(near(picture.at(160, 170), kBlack));

    // A flurry of resizes, as a user's drag makes, ending at 3:10: bars at
    // the sides again, the picture in columns 132 to 186. Column 200 is
    // black in that last layout alone (the others are at least 1:2).
    for (int i = 0; i < 20; ++i)
        shared.resize(150 + 13 * i, 300 - 7 * i);
    shared.resize(60, 200);
    ASSERT_TRUE(decoder.waitForColour(200, 90, kBlack, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(160, 90), kRed));
    EXPECT_TRUE(near(picture.at(138, 170), kRed));
    EXPECT_TRUE(near(picture.at(126, 90), kBlack));
    shared.resize(400, 100);
    ASSERT_TRUE(decoder.waitForColour(160, 20, kBlack, kPatience, &picture));

    // Moved onto the other monitor: the same.
    shared.move(kMonitorWidth + 100, 100);
    paintMonitor(0, kBlue);
    shared.sync();
    ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
    EXPECT_TRUE(near(picture.at(160, 90), kRed));
    EXPECT_TRUE(near(picture.at(160, 20), kBlack));
    EXPECT_EQ(streamer_->isRunning(), 1);
}

// Only what XDamage reports is grabbed again: each change shows at its place
// in the window, the rest as it was.
TEST_F(Window, ChangesDrawnInTheWindowShowAtTheirPlace) {
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed);
    ASSERT_EQ(streamer_->setWindow(shared.id()), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));

    // The window at 0.9 from column 70: its quarters' middles at 115 and 205,
    // rows 45 and 135.
    shared.fill(0, 0, 100, 100, kBlue);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(115, 45, kBlue, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(205, 135), kRed));
    EXPECT_TRUE(near(picture.at(205, 45), kRed));
    shared.fill(100, 100, 100, 100, kGreen);
    ASSERT_TRUE(decoder.waitForColour(205, 135, kGreen, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(115, 45), kBlue));
    EXPECT_TRUE(near(picture.at(115, 135), kRed));
    EXPECT_TRUE(near(picture.at(20, 90), kBlack));
}

TEST_F(Window, ThePointerIsDrawnWhereItLiesOverTheWindow) {
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kYellow);
    // The X server's default pointer is dark where its hot spot is: over the
    // window's middle, which the 640 x 360 picture shows at its own.
    screen_.movePointer(kWindowX + kWindowSide / 2, kWindowY + kWindowSide / 2);
    ASSERT_EQ(streamer_->setWindow(shared.id()), 0);
    useSettings(kMonitorWidth, kMonitorHeight);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(200, 40, kYellow, kPatience, &picture));
    int dark = 0;
    for (int y = kMonitorHeight / 2 - 8; y < kMonitorHeight / 2 + 8; ++y)
        for (int x = kMonitorWidth / 2 - 8; x < kMonitorWidth / 2 + 8; ++x)
            dark += !near(picture.at(x, y), kYellow, 60);
    EXPECT_GT(dark, 10);
}

TEST_F(Window, AHiddenWindowKeepsItsLastPictureAndAClosedOneEndsTheStream) {
    auto shared = std::make_unique<TestWindow>(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed);
    ASSERT_EQ(streamer_->setWindow(shared->id()), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));

    shared->unmap();
    Picture picture;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
        EXPECT_TRUE(near(picture.at(160, 90), kRed)) << "picture " << i << " after hiding";
    }
    shared->map();
    EXPECT_EQ(streamer_->isRunning(), 1);

    shared->destroy();
    auto closedAt = std::chrono::steady_clock::now();
    int lastPictures = 0;
    // Pictures come at the rate until the end, and none after it.
    while (streamer_->isRunning() && decoder.nextPicture(picture, 1000ms)) {
        EXPECT_TRUE(near(picture.at(160, 90), kRed));
        ++lastPictures;
    }
    EXPECT_TRUE(waitForEnd(kPatience));
    EXPECT_GT(lastPictures, 0) << "the last picture stays a moment";
    EXPECT_GE(std::chrono::steady_clock::now() - closedAt, 900ms);
    EXPECT_TRUE(log_.contains("capture: the shared window was closed"));
}

// Where only changes are grabbed, the closing itself wakes the stream.
TEST_F(Window, AClosedWindowEndsAChangeDrivenStreamToo) {
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed);
    streamer_->setVideoMode(true);
    ASSERT_EQ(streamer_->setWindow(shared.id()), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));
    shared.destroy();
    EXPECT_TRUE(waitForEnd(kPatience));
    EXPECT_TRUE(log_.contains("capture: the shared window was closed"));
}

TEST_F(Window, AWindowThatIsNotThereIsNotSharedAndAScreenReplacesTheWindow) {
    TestWindow shared(kWindowX, kWindowY, kWindowSide, kWindowSide, kRed);
    EXPECT_EQ(streamer_->setWindow(0x7fffffe), -1);
    // Asked for anyway (closed between the list and the capture), the X
    // server's errors are all the capture gets; the sanitizer run checks that
    // none is kept.
    EXPECT_FALSE(streamer::WindowFrameSource(0x7fffffe, {}).usable());
    EXPECT_EQ(streamer_->setWindow(shared.id()), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));
    EXPECT_TRUE(decoder.waitForColour(20, 90, kBlack, kPatience));

    // A screen again, while streaming: the other one than the stream began on.
    paintMonitor(1, kMagenta);
    ASSERT_EQ(streamer_->setScreen(1), 0);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(160, 90, kMagenta, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(20, 20), kMagenta));
    // And the first, with the window on it at (50, 50), halved in 320 x 180.
    ASSERT_EQ(streamer_->setScreen(0), 0);
    ASSERT_TRUE(decoder.waitForColour(300, 170, kWhite, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(70, 70), kRed));

    // And a window again.
    TestWindow other(400, 100, 100, 50, kCyan);
    ASSERT_EQ(streamer_->setWindow(other.id()), 0);
    // 2:1 in 16:9: rows 10 to 170.
    ASSERT_TRUE(decoder.waitForColour(160, 90, kCyan, kPatience, &picture));
    EXPECT_TRUE(near(picture.at(160, 4), kBlack));
    EXPECT_TRUE(near(picture.at(160, 14), kCyan));

    other.destroy();
    EXPECT_EQ(streamer_->setWindow(other.id()), -1);
}

TEST_F(Window, TheListGivesTitlesInUtf8AndTheIconNearest32) {
    TestWindow named(10, 10, 50, 50, kBlue);
    const std::string title = "Grüße – 窓の名前";
    named.setNetName(title);
    std::vector<uint32_t> icon;
    addIcon(icon, 16, 16, 0xff0000ffu);  // blue
    addIcon(icon, 48, 48, 0x80ff0000u);  // half-transparent red: as near 32, and larger
    named.setIcon(icon);

    TestWindow latin(70, 10, 50, 50, kBlue);
    latin.setWmName("Caf\xe9");

    // Three-byte characters past the field: cut before the one that does not fit.
    TestWindow longName(130, 10, 50, 50, kBlue);
    std::string longTitle;
    for (int i = 0; i < 100; ++i)
        longTitle += "窓";
    longName.setNetName(longTitle);
    // A hostile icon: a size whose words are not there.
    longName.setIcon({100000, 100000, 0xffffffffu, 0xffffffffu});

    std::optional<_WindowInfo> info = listed(*streamer_, named.id());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, title);
    ASSERT_EQ(info->iconSize, 32);
    for (int i : {0, 16 * 32 + 16, 32 * 32 - 1})
        EXPECT_TRUE(nearArgb(info->icon[i], 0x80ff0000u)) << "pixel " << i << ": " << std::hex << info->icon[i];

    info = listed(*streamer_, latin.id());
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->title, "Caf\xc3\xa9");
    EXPECT_EQ(info->iconSize, 0);

    info = listed(*streamer_, longName.id());
    ASSERT_TRUE(info);
    EXPECT_EQ(std::string(info->title), longTitle.substr(0, 85 * 3));
    EXPECT_EQ(info->iconSize, 0);

    EXPECT_EQ(streamer_->windowInfo(streamer_->windowCount(), &*info), -1);
    EXPECT_EQ(streamer_->windowInfo(-1, &*info), -1);
}

// Without a window manager: popups and unmapped windows are no choice.
TEST_F(Window, WithoutAWindowManagerTheRootsShownNamedChildrenAreListed) {
    TestWindow shown(10, 10, 50, 50, kBlue);
    TestWindow hidden(70, 10, 50, 50, kBlue);
    hidden.unmap();
    EXPECT_TRUE(listed(*streamer_, shown.id()));
    EXPECT_FALSE(listed(*streamer_, hidden.id()));
    // The test screen's own window is override-redirect, as popups are.
    EXPECT_EQ(streamer_->windowCount(), 1);
}

// With one, its list: in its order, minimised windows too, docks not.
TEST_F(Window, WithAWindowManagerItsClientListIsListedButDocks) {
    TestWindow first(10, 10, 50, 50, kBlue), minimised(70, 10, 50, 50, kBlue), dock(130, 10, 50, 50, kBlue),
        unlisted(190, 10, 50, 50, kBlue);
    minimised.unmap();
    dock.setType("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_connection_t* c = first.connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<uint32_t> clients{minimised.id(), dock.id(), first.id()};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, first.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        uint32_t(clients.size()), clients.data());
    first.sync();

    std::vector<_WindowInfo> windows = listedWindows(*streamer_);
    xcb_delete_property(c, root, first.atom("_NET_CLIENT_LIST"));
    first.sync();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, minimised.id());
    EXPECT_EQ(windows[1].id, first.id());
}

}  // namespace
