// Frames from the X server: one monitor's part of the root window, the
// pointer from XFixes and change reports from XDamage, on a connection of
// its own.
// Made on the thread of a start or a screen change, then used by the video
// thread alone; its damage listener runs beside it.
#pragma once

#include "x11/DamageWatcher.h"
#include "FrameSource.h"
#include "x11/ScreenCapture.h"
#include "x11/XConnection.h"
#include "x11/XCursorReader.h"

namespace streamer {

class XFrameSource : public FrameSource {
public:
    explicit XFrameSource(const Monitor& monitor);

    // False when the display cannot be captured (a trace says why).
    bool usable() const { return capture_.usable(); }

    void size(int& width, int& height) const override;
    bool grab(CapturedFrame& frame) override;
    bool fetchRows(const RowSpan& rows, const RowSpan& next, CapturedFrame& frame) override;
    bool takeChange() override { return damage_.takeChange(); }
    bool wakeOnChange(std::function<void()> wake) override { return damage_.wakeOnChange(std::move(wake)); }
    void setMonitor(const Monitor& monitor) override { monitor_ = monitor; }
    std::string describe() const override;

private:
    XConnection x_;
    ScreenCapture capture_;
    XCursorReader cursor_;
    DamageWatcher damage_;
    Monitor monitor_;
};

}  // namespace streamer
