// Frames of one window, whatever covers it: the window is redirected through
// XComposite (automatically, so the desktop draws it as before) and grabbed
// from its pixmap, again only where XDamage reports changes. A move changes
// nothing in the picture; a resize brings a new pixmap and picture size; a
// minimised or hidden window keeps its last picture. A closed one keeps it
// for a second; then the source has ended, with the failure line "capture:
// the shared window was closed". The pointer is drawn where it lies
// over the window. The output, where the mode leaves its size open, takes
// the size of the screen the window lay on at the start, the window centred
// in it.
// Made on the thread of a start or of a change of what is shared, then used
// by the video thread alone; its damage listener runs beside it and reports
// the closing.
#pragma once

#include "FrameSource.h"
#include "x11/DamageWatcher.h"
#include "x11/ScreenCapture.h"
#include "x11/XConnection.h"
#include "x11/XCursorReader.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace streamer {

class WindowFrameSource : public FrameSource {
public:
    // screens: the X screen's monitors, to find the one the window lies on.
    WindowFrameSource(uint32_t window, const std::vector<Monitor>& screens);
    ~WindowFrameSource() override;

    // True when the X server can give single windows' pixels (XComposite).
    static bool serverCanShare(const XConnection& x);

    // False when the window cannot be captured: it is gone (with the
    // closing's failure line), or the server lacks what it takes (a trace
    // says why).
    bool usable() const { return usable_; }

    void size(int& width, int& height) const override;
    OutputFit outputFit() const override { return {true, screen_.width, screen_.height}; }
    bool grab(CapturedFrame& frame) override;
    bool fetchRows(const RowSpan& rows, const RowSpan& next, CapturedFrame& frame) override;
    // While a closed window's last picture stays, every look is a change:
    // the pipeline keeps looking, and so sees the end in time.
    bool takeChange() override { return closedAt_ != 0 || damage_.takeChange(); }
    bool wakeOnChange(std::function<void()> wake) override { return damage_.wakeOnChange(std::move(wake)); }
    // A window follows itself, not a screen.
    void setMonitor(const Monitor&) override {}
    // True from a second after the window closed; the first such answer
    // traces the failure line (the video thread alone asks).
    bool ended() const override;
    std::string describe() const override;

private:
    // Where the window is and how it shows.
    struct Place {
        bool viewable = false;
        int x = 0;  // its pixmap's corner on the root window
        int y = 0;
        int width = 0;  // its pixmap's size, the border within
        int height = 0;
        uint8_t depth = 0;
    };

    // False once the window is gone.
    bool readPlace(Place& place);
    bool redirect();
    // Names the window's pixmap of now for the grabs; false when it has none.
    bool namePixmap(const Place& place);
    void releasePixmap();
    // The picture a hidden or closed window keeps: the pixmap's last
    // contents, or black when it never showed.
    bool lastPicture(CapturedFrame& frame);
    // Any thread, once or more.
    void noteClosed();
    // Drops what the server reports about requests on a window that went away.
    void dropErrors();

    XConnection x_;
    const xcb_window_t window_;
    std::atomic<int64_t> closedAt_{0};  // microseconds of a steady clock; 0: open
    mutable std::atomic<bool> endTraced_{false};
    ScreenCapture capture_;
    XCursorReader cursor_;
    DamageWatcher damage_;
    bool usable_ = false;
    Monitor screen_;
    Place place_;
    // The grabs' area: the pixmap's, from its corner.
    Monitor area_;
    xcb_pixmap_t pixmap_ = 0;
    // False while the named pixmap may not be the window's (it was hidden).
    bool pixmapCurrent_ = false;
    std::vector<uint8_t> black_;
};

}  // namespace streamer
