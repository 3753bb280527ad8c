// What changed on the screen, or in one window, from XDamage reports: whether
// anything did (for change-driven pacing) and where (so that only that is
// grabbed again). The reports arrive on a connection and a thread of their
// own, which wake the pipeline as soon as the picture changes; the areas are
// taken on the capture's connection, in order with its grabs.
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"
#include "x11/XConnection.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace streamer {

class DamageWatcher {
public:
    // The root window's damage: the screen's.
    explicit DamageWatcher(XConnection& x);
    // One window's damage, and its structure: a move, resize, map or unmap
    // counts as a change too, and its destruction calls onDestroyed on the
    // listener's thread.
    DamageWatcher(XConnection& x, xcb_window_t window, std::function<void()> onDestroyed);
    ~DamageWatcher();
    DamageWatcher(const DamageWatcher&) = delete;
    DamageWatcher& operator=(const DamageWatcher&) = delete;

    // Without XDamage every look reports a change and no area is known, which
    // degrades to whole grabs at the frame rate rather than a frozen picture.
    bool available() const { return damage_ != 0; }
    // True while changes are waiting to be taken.
    bool takeChange() { return !available() || pending_; }
    // Has wake called from the watcher's thread when a change comes; false
    // without XDamage.
    bool wakeOnChange(std::function<void()> wake);
    // Takes the areas changed since the last call, in the monitor's
    // coordinates (a window's are its own), and starts collecting afresh;
    // false when they are unknown.
    // Call it before grabbing: a change made after it is reported next time.
    bool takeAreas(const Monitor& monitor, std::vector<FrameRect>& areas);

private:
    void watch(xcb_window_t window);
    void listen();
    // True for a report that the picture may have changed.
    bool handle(const xcb_generic_event_t& event);

    XConnection& x_;
    XConnection reports_;
    xcb_window_t window_ = 0;
    std::function<void()> onDestroyed_;
    xcb_damage_damage_t damage_ = 0;
    xcb_xfixes_region_t region_ = 0;
    uint8_t notifyEvent_ = 0;
    std::atomic<bool> pending_{true};
    std::mutex wakeMutex_;
    std::function<void()> wake_;
    std::thread listener_;
};

}  // namespace streamer
