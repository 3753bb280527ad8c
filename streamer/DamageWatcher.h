// Tells whether the screen changed since the last look, from XDamage reports.
#pragma once

#include <xcb/damage.h>

namespace streamer {

class XConnection;

class DamageWatcher {
public:
    explicit DamageWatcher(XConnection& x);
    ~DamageWatcher();
    DamageWatcher(const DamageWatcher&) = delete;
    DamageWatcher& operator=(const DamageWatcher&) = delete;

    // Without XDamage every look reports a change, which degrades to
    // constant-rate capture rather than a frozen picture.
    bool available() const { return damage_ != 0; }
    // Reads the pending reports; true when anything changed since the last
    // call, and starts collecting afresh.
    bool takeChange();

private:
    XConnection& x_;
    xcb_damage_damage_t damage_ = 0;
    uint8_t notifyEvent_ = 0;
};

}  // namespace streamer
