// What changed on the screen, from XDamage reports: whether anything did (for
// change-driven pacing) and where (so that only that is grabbed again).
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <vector>

namespace streamer {

class XConnection;

class DamageWatcher {
public:
    explicit DamageWatcher(XConnection& x);
    ~DamageWatcher();
    DamageWatcher(const DamageWatcher&) = delete;
    DamageWatcher& operator=(const DamageWatcher&) = delete;

    // Without XDamage every look reports a change and no area is known, which
    // degrades to whole grabs at the frame rate rather than a frozen picture.
    bool available() const { return damage_ != 0; }
    // True while changes are waiting to be taken.
    bool takeChange();
    // Takes the areas changed since the last call, in the monitor's
    // coordinates, and starts collecting afresh; false when they are unknown.
    // Call it before grabbing: a change made after it is reported next time.
    bool takeAreas(const Monitor& monitor, std::vector<FrameRect>& areas);

private:
    void readEvents();

    XConnection& x_;
    xcb_damage_damage_t damage_ = 0;
    xcb_xfixes_region_t region_ = 0;
    uint8_t notifyEvent_ = 0;
    bool pending_ = true;
};

}  // namespace streamer
