#include "portal/PortalFrameSource.h"

#include "StreamerTrace.h"

namespace streamer {
namespace {

constexpr auto kFirstPictureTimeout = std::chrono::seconds(1);

}  // namespace

PortalFrameSource::PortalFrameSource(const Monitor& monitor, std::vector<Monitor> outputs, RestoreTokenStore tokens)
    : monitor_(monitor), outputs_(std::move(outputs)), tokens_(std::move(tokens)), stream_(mailbox_) {}

PortalFrameSource::PortalFrameSource(const Monitor& monitor, std::vector<Monitor> outputs, std::string& windowToken)
    : monitor_(monitor), outputs_(std::move(outputs)), windowToken_(&windowToken), stream_(mailbox_) {
    cast_.includeWindows(true);
}

bool PortalFrameSource::open() {
    std::string cause;
    const std::string token = windowToken_ ? *windowToken_ : tokens_.load(monitor_.name);
    if (!cast_.connect(cause) || !cast_.start(token, cause)) {
        trace(kTraceError, "portal", "cannot start the screen cast: %s", cause.c_str());
        return false;
    }
    keepRestoreToken();
    int fd = cast_.openPipeWireRemote(cause);
    if (fd < 0 || !stream_.open(fd, cast_.stream().node, cause)) {
        trace(kTraceError, "portal", "cannot start the screen cast: %s", cause.c_str());
        return false;
    }
    // Desktops send their first picture at once, except wlroots' to a
    // casting process that already saw this desktop: there it comes with the
    // next change, and the video thread waits for it.
    if (!mailbox_.waitForPicture(kFirstPictureTimeout))
        trace(kTraceWarning, "portal", "no picture from the desktop yet");
    cast_.watch([this] { closed_ = true; });
    return true;
}

OutputFit PortalFrameSource::outputFit() const {
    if (!windowToken_)
        return {};
    return {true, monitor_.width, monitor_.height};
}

bool PortalFrameSource::ended() const {
    if (!closed_ && !stream_.ended())
        return false;
    if (windowToken_ && !closed_ && stream_.nodeGone() && !windowGoneTold_.exchange(true))
        trace(kTraceError, "capture", "the shared window was closed");
    return true;
}

std::string PortalFrameSource::describe() const {
    const std::string what = windowToken_ ? "what the desktop's dialog shares" : castOutput();
    return "screen cast of " + what + " (PipeWire node " + std::to_string(cast_.stream().node) + ")";
}

std::string PortalFrameSource::castOutput() const {
    const PortalScreenCast::Stream& stream = cast_.stream();
    if (stream.placed)
        for (const Monitor& output : outputs_)
            if (output.x == stream.x && output.y == stream.y)
                return output.name;
    return monitor_.name;
}

// Kept under the output the user really picked, which need not be the one
// asked for; a start that gives none forgets the old one.
void PortalFrameSource::keepRestoreToken() {
    if (windowToken_) {
        *windowToken_ = cast_.restoreToken();
        return;
    }
    std::string output = castOutput();
    if (output != monitor_.name)
        trace(kTraceInfo, "portal", "the desktop casts %s rather than %s", output.c_str(), monitor_.name.c_str());
    if (cast_.restoreToken().empty())
        tokens_.save(monitor_.name, "");
    tokens_.save(output, cast_.restoreToken());
}

}  // namespace streamer
