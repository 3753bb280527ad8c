// Frames from a Wayland desktop: the screen-cast portal's dialogue, then the
// PipeWire stream it opens. The chosen output's restore token lets the next
// start skip the dialog. A window share (the desktop's dialog offering
// windows too) keeps its token apart, in memory, so that a screen is never
// restored into a window share nor the other way round.
#pragma once

#include "FrameSource.h"
#include "portal/PictureMailbox.h"
#include "portal/PipeWireStream.h"
#include "portal/PortalScreenCast.h"
#include "portal/RestoreTokenStore.h"

#include <atomic>
#include <vector>

namespace streamer {

class PortalFrameSource : public FrameSource {
public:
    // outputs: the compositor's, to tell which one the user picked.
    PortalFrameSource(const Monitor& monitor, std::vector<Monitor> outputs, RestoreTokenStore tokens);
    // A share of what the user picks in the desktop's dialog, windows
    // offered; windowToken is the token of the last such share (empty for
    // none), replaced by open with the new one. It is the caller's and must
    // outlive open.
    PortalFrameSource(const Monitor& monitor, std::vector<Monitor> outputs, std::string& windowToken);

    // Runs the dialogue and connects the stream; false, with a trace naming
    // the cause, when there will be no pictures.
    bool open();

    void size(int& width, int& height) const override { stream_.size(width, height); }
    // A window is centred on black at the screen's size where the mode
    // leaves the size open; a screen is stretched as usual.
    OutputFit outputFit() const override;
    bool grab(CapturedFrame& frame) override { return mailbox_.take(frame); }
    bool takeChange() override { return mailbox_.changed(); }
    bool wakeOnChange(std::function<void()> wake) override {
        mailbox_.wakeOnPost(std::move(wake));
        return true;
    }
    // One cast shows one output: another screen needs another source.
    void setMonitor(const Monitor&) override {}
    // A window share whose node the desktop took away while the session
    // stays: the window was closed, which is said once.
    bool ended() const override;
    std::string describe() const override;

private:
    // The output the stream shows, by the place the portal gives.
    std::string castOutput() const;
    void keepRestoreToken();

    Monitor monitor_;
    std::vector<Monitor> outputs_;
    RestoreTokenStore tokens_;
    // Set for a window share; what it points at is used by open alone.
    std::string* windowToken_ = nullptr;
    mutable std::atomic<bool> windowGoneTold_{false};
    // Before the session, whose watcher thread sets it until it is joined.
    std::atomic<bool> closed_{false};
    PortalScreenCast cast_;
    PictureMailbox mailbox_;
    PipeWireStream stream_;
};

}  // namespace streamer
