/*
 * Holds the choices of screen, window, sound, destination and settings, and builds the video and
 * audio pipelines from them. init picks the capture backend first, and the lists and sources that
 * follow depend on it. Choices made while idle are only stored and take effect at start; during a
 * stream most are also passed to the live pipelines, or replace the video pipeline's source.
 * video_ is the mark of a stream: it is set only once the pipeline has started, and may outlive a
 * stream that ended by itself until the next start or stop.
 */
#include "Streamer.h"

#include "audio/AudioPipeline.h"
#include "Ipv4Address.h"
#include "MediaClock.h"
#include "x11/MonitorList.h"
#include "portal/PortalFrameSource.h"
#include "portal/PortalScreenCast.h"
#include "StreamerTrace.h"
#include "Utf8Text.h"
#include "VideoPipeline.h"
#include "portal/WaylandOutputs.h"
#include "x11/WindowFrameSource.h"
#include "x11/WindowList.h"
#include "x11/XConnection.h"
#include "x11/XFrameSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace streamer {
namespace {

constexpr int kAudioServerTimeoutMs = 2000;
// The name calls get no size from their caller, so each buffer passed in must have room for this
// many bytes.
constexpr size_t kNameBufferSize = 128;

int audioDeviceCountOf(const AudioDeviceList& list) { return static_cast<int>(list.sources.size()); }

// Either variable is enough; a WAYLAND_DISPLAY that is set but empty does not count.
bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

bool xDisplayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

}  // namespace

Streamer::Streamer() { routeFfmpegLog(); }

Streamer::~Streamer() { stop(); }

void Streamer::init() {
    // Must come first: readScreens asks the backend chosen here.
    chooseCapture();
    monitors_ = readScreens();
    screenIndex_ = 0;
    for (const Monitor& m : monitors_)
        trace(kTraceInfo, "display", "screen %s %dx%d+%d+%d", m.name.c_str(), m.width, m.height, m.x, m.y);
    audio_ = AudioDeviceList::read(kAudioServerTimeoutMs);
    for (const AudioSource& source : audio_.sources)
        trace(kTraceInfo, "audio", "source %s (%s)", source.name.c_str(), source.description.c_str());
}

// Each way out traces the one "capture: " line that says which backend was
// chosen and why.
void Streamer::chooseCapture() {
    display_.reset();
    capture_ = Capture::None;
    if (waylandSession()) {
        std::string cause;
        // This connection lasts only for this block; it shows whether the portal can be used and
        // whether it offers windows.
        PortalScreenCast portal;
        if (portal.connect(cause)) {
            capture_ = Capture::Portal;
            portalOffersWindows_ = portal.offersWindows();
            trace(kTraceInfo, "display", "capture: the screen-cast portal (a Wayland session)");
            return;
        }
        // Leaving here keeps capture_ at None, so readScreens gives no screens and start refuses
        // with this cause.
        if (!xDisplayNamed()) {
            noCaptureCause_ = "a Wayland session without a usable screen-cast portal (" + cause + ") and no X display";
            trace(kTraceError, "display", "capture: none, cannot capture: %s", noCaptureCause_.c_str());
            return;
        }
        trace(kTraceWarning, "display",
              "capture: X11 (a Wayland session without a usable screen-cast portal: %s), where only X programs "
              "are visible",
              cause.c_str());
    } else {
        trace(kTraceInfo, "display", "capture: X11 (not a Wayland session)");
    }
    display_ = std::make_unique<XConnection>("screen list");
    capture_ = Capture::X11;
    // Set in advance, as the connection is not checked here: if it is not valid, readScreens
    // returns nothing and start reports this cause.
    noCaptureCause_ = "no X display";
}

std::vector<Monitor> Streamer::readScreens() const {
    if (capture_ == Capture::X11)
        return display_->valid() ? readMonitors(*display_) : std::vector<Monitor>{};
    if (capture_ != Capture::Portal)
        return {};
    std::vector<Monitor> outputs = readWaylandOutputs();
    // The dialog lets the user pick even when the compositor lists nothing.
    if (outputs.empty())
        outputs.push_back({"desktop", 0, 0, 0, 0});
    return outputs;
}

// Builds the source from the current choices, so callers update those first. Null when it cannot
// be opened.
std::unique_ptr<FrameSource> Streamer::openSource() const {
    if (capture_ == Capture::Portal) {
        // A shared window uses the token member that sharePortalWindow clears; a screen uses the
        // token store instead.
        auto source = portalWindowShared_
                          ? std::make_unique<PortalFrameSource>(currentMonitor(), monitors_, portalWindowToken_)
                          : std::make_unique<PortalFrameSource>(currentMonitor(), monitors_, RestoreTokenStore());
        return source->open() ? std::move(source) : nullptr;
    }
    // A shared window comes before the chosen screen, which is why setScreen clears it.
    if (sharedWindow_) {
        auto source = std::make_unique<WindowFrameSource>(*sharedWindow_, monitors_);
        return source->usable() ? std::move(source) : nullptr;
    }
    auto source = std::make_unique<XFrameSource>(currentMonitor());
    return source->usable() ? std::move(source) : nullptr;
}

int Streamer::screenCount() { return static_cast<int>(monitors_.size()); }

int Streamer::setScreen(int index) {
    if (index < 0 || index >= screenCount())
        return -1;
    bool fromWindow = sharedWindow_.has_value();
    // Worked out before the fields below are overwritten. Choosing screen 0 again counts as a
    // change if a window was being shared.
    bool changed = index != screenIndex_ || fromWindow || portalWindowShared_;
    portalWindowShared_ = false;
    screenIndex_ = index;
    sharedWindow_.reset();
    if (!video_ || !video_->running())
        return 0;
    if (capture_ == Capture::Portal) {
        // Choosing the screen already being cast opens no new session.
        if (changed)
            castScreenNow();
        return 0;
    }
    // Going from one X screen to another keeps the source and only tells it the monitor; coming
    // from a window needs a source of another kind.
    if (fromWindow)
        castScreenNow();
    // The new source, too, follows the monitor the pipeline is told.
    video_->setMonitor(currentMonitor());
    return 0;
}

// The portal casts one output per session: the new screen gets a session of
// its own (its restore token, or the dialog), and the stream goes on from it.
// A shared window, or a screen after one, is a source of its own too.
bool Streamer::castScreenNow() {
    // The new source is opened before the old one is given up, so a failure or a cancelled dialog
    // leaves the stream running.
    std::unique_ptr<FrameSource> source = openSource();
    if (!source) {
        trace(kTraceWarning, capture_ == Capture::Portal ? "portal" : "capture",
              "the stream goes on from the capture before");
        return false;
    }
    video_->setSource(std::move(source));
    return true;
}

int Streamer::audioDeviceCount() { return audioDeviceCountOf(audio_); }

int Streamer::screenName(int index, char* name) {
    if (index < 0 || index >= screenCount() || !name)
        return -1;
    Utf8Text::copyToField(name, kNameBufferSize, monitors_[index].name);
    return 0;
}

int Streamer::audioDeviceName(int index, char* name) {
    if (index < 0 || index >= audioDeviceCount() || !name)
        return -1;
    Utf8Text::copyToField(name, kNameBufferSize, audio_.sources[index].description);
    return 0;
}

int Streamer::setAudioDevice(int id) {
    // Ids run from kAudioNone to the last listed source; audioSourceName tells the special ones
    // from list positions.
    if (id < kAudioNone || id >= audioDeviceCount())
        return -1;
    audioId_ = id;
    if (sound_)
        sound_->setSource(audioSourceName());
    return 0;
}

void Streamer::setEncoderSettings(const _EncoderSettings* settings) {
    if (!settings)
        return;
    // Copied, so the settings also serve a stream started later.
    settings_ = *settings;
    if (video_)
        video_->setSettings(settings_);
}

void Streamer::setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) {
    ip_ = ip ? ip : "";
    screenPort_ = screenPort;
    secondPort_ = secondPort;
}

// Opens the portal's source ahead of start, which then uses it. With other backends, or during a
// running stream, there is nothing to do and it reports success.
int Streamer::prepare() {
    if (capture_ != Capture::Portal || (video_ && video_->running()))
        return 0;
    // A source prepared earlier is let go before another is opened.
    prepared_.reset();
    if (monitors_.empty()) {
        trace(kTraceError, "streamer", "cannot start: %s", noCaptureCause_.c_str());
        return -1;
    }
    prepared_ = openSource();
    return prepared_ ? 0 : -1;
}

int Streamer::start() {
    // Taken out before anything else because stop() below clears prepared_. On a way out that does
    // not use it, the local pointer closes the source.
    std::unique_ptr<FrameSource> prepared = std::move(prepared_);
    if (video_ && !video_->running())
        stop();  // what is left of a stream that ended by itself
    // A stream that ended by itself was cleared just above, so this one is still running.
    if (video_) {
        trace(kTraceWarning, "streamer", "start while streaming, ignored");
        return 0;
    }
    if (!destinationValid()) {
        trace(kTraceError, "streamer",
              "cannot start: destination \"%s\" ports %u/%u is not an IPv4 address "
              "with two ports",
              ip_.c_str(), screenPort_, secondPort_);
        return -1;
    }
    if (monitors_.empty()) {
        trace(kTraceError, "streamer", "cannot start: %s", noCaptureCause_.c_str());
        return -1;
    }
    std::unique_ptr<FrameSource> source = prepared ? std::move(prepared) : openSource();
    if (!source)
        return -1;
    // One clock for both pipelines, made before either, so their timestamps share a zero.
    clock_ = std::make_unique<MediaClock>();
    keyFrameRequest_.take();  // one made before the stream has no picture to answer
    auto video = std::make_unique<VideoPipeline>(std::move(source), ip_, screenPort_, *clock_, keyFrameRequest_);
    if (!video->start(currentMonitor(), settings_, changeDriven_)) {
        clock_.reset();
        return -1;
    }
    // Stored only after a successful start, so a failed one leaves no stream behind.
    video_ = std::move(video);
    // Sound is optional: without a server the stream still starts and sound_ stays null, which the
    // other methods check for.
    if (audio_.serverFound) {
        sound_ = std::make_unique<AudioPipeline>(ip_, secondPort_, *clock_);
        sound_->setSource(audioSourceName());
    } else {
        trace(kTraceWarning, "audio", "no sound server, streaming video only");
    }
    trace(kTraceInfo, "streamer", "streaming to %s, video port %u, audio port %u", ip_.c_str(), screenPort_,
          secondPort_);
    return 0;
}

void Streamer::stop() {
    // Done even without a stream, so a source that was prepared but never started is released too.
    prepared_.reset();
    if (!video_)
        return;
    // The pipelines go before the clock, which both were given at start.
    sound_.reset();
    video_.reset();
    clock_.reset();
    trace(kTraceInfo, "streamer", "stopped");
}

void Streamer::requestIFrame() { keyFrameRequest_.request(); }

int Streamer::isRunning() { return video_ && video_->running() ? 1 : 0; }

void Streamer::setVideoMode(bool changeDriven) {
    changeDriven_ = changeDriven;
    if (video_)
        video_->setChangeDriven(changeDriven);
}

int Streamer::setHold(int hold) {
    // Accepts the values from kHoldNone to kHoldBlank, both included.
    if (hold < kHoldNone || hold > kHoldBlank)
        return -1;
    if (!video_)
        return 0;  // a stream starts unheld
    video_->setHold(hold);
    // Sound is muted under each kind of hold and comes back with kHoldNone.
    if (sound_)
        sound_->setMuted(hold != kHoldNone);
    return 0;
}

int Streamer::windowChoice() {
    // display_ is set whenever the backend is X11, so the first test guards the dereference.
    if (capture_ == Capture::X11 && WindowFrameSource::serverCanShare(*display_))
        return kWindowsListed;
    if (capture_ == Capture::Portal && portalOffersWindows_)
        return kWindowsByDesktop;
    return kWindowsNone;
}

// Takes a new list each time, and windowInfo's indexes refer to the latest one: call this first,
// and again to see new windows.
int Streamer::windowCount() {
    windows_.clear();
    if (windowChoice() == kWindowsListed)
        windows_ = WindowList::read(*display_);
    return static_cast<int>(windows_.size());
}

int Streamer::windowInfo(int index, _WindowInfo* info) {
    if (index < 0 || index >= static_cast<int>(windows_.size()) || !info)
        return -1;
    *info = windows_[index];
    return 0;
}

int Streamer::setWindow(uint32_t id) {
    if (capture_ == Capture::Portal)
        return sharePortalWindow();
    if (capture_ != Capture::X11 || !WindowFrameSource::serverCanShare(*display_))
        return -1;
    // Listed anew: a window closed since the list was shown is not shared.
    std::vector<_WindowInfo> windows = WindowList::read(*display_);
    bool listed = std::any_of(windows.begin(), windows.end(), [id](const _WindowInfo& w) { return w.id == id; });
    if (!listed) {
        trace(kTraceWarning, "capture", "window 0x%x is not there to share", unsigned(id));
        return -1;
    }
    // Kept so that a failed switch can be undone, leaving sharedWindow_ naming what the stream
    // still shows.
    std::optional<uint32_t> before = sharedWindow_;
    sharedWindow_ = id;
    // Choosing the window already shared opens nothing. While idle the id is only stored, and
    // start opens the window.
    if (video_ && video_->running() && before != id && !castScreenNow()) {
        sharedWindow_ = before;
        return -1;
    }
    return 0;
}

// The desktop's dialog picks the window: each choice asks it afresh, and a
// running stream goes on from the new cast (or, the dialog cancelled, from
// the one before).
int Streamer::sharePortalWindow() {
    if (!portalOffersWindows_)
        return -1;
    const bool before = portalWindowShared_;
    // Set before castScreenNow, since openSource reads it to choose between window and screen; put
    // back if the cast fails.
    portalWindowShared_ = true;
    portalWindowToken_.clear();
    if (video_ && video_->running() && !castScreenNow()) {
        portalWindowShared_ = before;
        return -1;
    }
    return 0;
}

void Streamer::onDisplayChange(const _EncoderSettings* settings) {
    // With the portal display_ is null, so only an X connection that is no longer valid stops the
    // update here.
    if (capture_ == Capture::None || (display_ && !display_->valid()))
        return;
    std::vector<Monitor> monitors = readScreens();
    // With screenIndex_ 2 and two screens left, the choice falls back to 0; an empty list gives 0
    // as well.
    if (screenIndex_ >= static_cast<int>(monitors.size())) {
        trace(kTraceWarning, "display", "screen %d is gone, using screen 0", screenIndex_);
        screenIndex_ = 0;
    }
    monitors_ = std::move(monitors);
    if (settings)
        settings_ = *settings;
    // An empty list leaves a running stream as it is, because currentMonitor would have nothing to
    // return.
    if (video_ && !monitors_.empty()) {
        video_->setSettings(settings_);
        video_->setMonitor(currentMonitor());
    }
}

// at() throws on an empty list, so prepare, start and onDisplayChange check for one first.
Monitor Streamer::currentMonitor() const { return monitors_.at(screenIndex_); }

std::string Streamer::audioSourceName() const {
    switch (audioId_) {
        case kAudioNone: return {};
        case kAudioDefaultPlayback: return kDefaultPlaybackSource;
        case kAudioDefaultRecording: return kDefaultRecordingSource;
        case kAudioDefaultCommunication:
            // Falls back to the default recording source when no communication source is known.
            return audio_.communicationSource.empty() ? kDefaultRecordingSource : audio_.communicationSource;
        // The index is checked again because init may have read a shorter list since it was
        // chosen; default playback then stands in.
        default: return audioId_ < audioDeviceCountOf(audio_) ? audio_.sources[audioId_].name : kDefaultPlaybackSource;
    }
}

// Both ports are required, even when no sound server was found and only video will be sent.
bool Streamer::destinationValid() const { return Ipv4Address::isValid(ip_) && screenPort_ != 0 && secondPort_ != 0; }

}  // namespace streamer
