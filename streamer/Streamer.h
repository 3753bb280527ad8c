// The media library object: keeps the chosen devices and settings and runs
// one video and one audio pipeline while streaming.
// Its operations come as StreamerIntf.h says: one at a time, from the
// engine's several threads, with requestIFrame from any thread at any time.
#pragma once

#include "audio/AudioDeviceList.h"
#include "KeyFrameRequest.h"
#include "Monitor.h"
#include "StreamerIntf.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace streamer {

class AudioPipeline;
class FrameSource;
class MediaClock;
class VideoPipeline;
class XConnection;

class Streamer : public StreamerIntf {
public:
    Streamer();
    ~Streamer() override;

    void init() override;
    int screenCount() override;
    int setScreen(int index) override;
    int audioDeviceCount() override;
    int audioDeviceName(int index, char* name) override;
    int screenName(int index, char* name) override;
    int setAudioDevice(int id) override;
    void setEncoderSettings(const _EncoderSettings* settings) override;
    void setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) override;
    int prepare() override;
    int start() override;
    void stop() override;
    void requestIFrame() override;
    int isRunning() override;
    void setVideoMode(bool changeDriven) override;
    void onDisplayChange(const _EncoderSettings* settings) override;
    int setHold(int hold) override;
    int windowChoice() override;
    int windowCount() override;
    int windowInfo(int index, _WindowInfo* info) override;
    int setWindow(uint32_t id) override;

private:
    enum class Capture { None, X11, Portal };

    // Picks the capture from the session: the screen-cast portal on Wayland,
    // the X server otherwise or when Wayland has no usable portal.
    void chooseCapture();
    std::vector<Monitor> readScreens() const;
    std::unique_ptr<FrameSource> openSource() const;
    // Streams from a new source of what is chosen now; false, the stream
    // going on from the one before, when it cannot be had.
    bool castScreenNow();
    int sharePortalWindow();
    Monitor currentMonitor() const;
    // The sound server's name for the chosen source; empty for none.
    std::string audioSourceName() const;
    bool destinationValid() const;

    Capture capture_ = Capture::None;
    std::string noCaptureCause_ = "no X display";
    std::unique_ptr<XConnection> display_;
    std::vector<Monitor> monitors_;
    int screenIndex_ = 0;
    // The window shared instead of a screen, if one is.
    std::optional<uint32_t> sharedWindow_;
    // The windows of the last windowCount.
    std::vector<_WindowInfo> windows_;
    // Wayland: whether the portal's dialog offers windows, whether the next
    // cast lets it, and the restore token of the last window share (kept
    // while this program runs, never with the screens' tokens).
    bool portalOffersWindows_ = false;
    bool portalWindowShared_ = false;
    mutable std::string portalWindowToken_;
    AudioDeviceList audio_;
    int audioId_ = kAudioDefaultPlayback;
    _EncoderSettings settings_{};
    bool changeDriven_ = false;
    std::string ip_;
    unsigned short screenPort_ = 0;
    unsigned short secondPort_ = 0;

    KeyFrameRequest keyFrameRequest_;
    std::unique_ptr<MediaClock> clock_;
    std::unique_ptr<VideoPipeline> video_;
    std::unique_ptr<AudioPipeline> sound_;
    // The screen cast that prepare opened, for the next start.
    std::unique_ptr<FrameSource> prepared_;
};

}  // namespace streamer
