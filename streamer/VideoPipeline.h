// The video thread: grabs the chosen monitor, encodes and sends each frame.
// Changes from the caller's thread are handed over under a lock and applied
// by the thread between frames, so the stream never stops for them.
#pragma once

#include "CursorOverlay.h"
#include "DamageWatcher.h"
#include "FrameScaler.h"
#include "LatencyStats.h"
#include "Monitor.h"
#include "RtpSender.h"
#include "ScreenCapture.h"
#include "StreamerIntf.h"
#include "VideoEncoder.h"
#include "VideoFormat.h"
#include "XConnection.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace streamer {

class MediaClock;

class VideoPipeline {
public:
    VideoPipeline(const std::string& ip, uint16_t port, const MediaClock& clock, std::atomic<bool>& keyFrameRequested);
    // Stops the thread.
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Opens capture, encoder and sender, then starts the thread; false when
    // any of them cannot be opened.
    bool start(const Monitor& monitor, const _EncoderSettings& settings, bool changeDriven);
    void setMonitor(const Monitor& monitor);
    void setSettings(const _EncoderSettings& settings);
    void setChangeDriven(bool changeDriven);

private:
    struct Choice {
        Monitor monitor;
        _EncoderSettings settings{};
        bool changeDriven = false;
    };

    void run();
    // Waits for the next frame's time; false when asked to stop.
    bool waitForFrame();
    bool frameDue(int64_t now);
    int64_t framePeriod() const;
    void applyChoice();
    void sendFrame();

    const std::string ip_;
    const uint16_t port_;
    const MediaClock& clock_;
    std::atomic<bool>& keyFrameRequested_;

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    Choice requested_;
    bool choiceChanged_ = false;
    bool stopping_ = false;

    // Used by the thread alone once it runs.
    XConnection x_;
    ScreenCapture capture_;
    CursorOverlay cursor_;
    DamageWatcher damage_;
    FrameScaler scaler_;
    VideoEncoder encoder_;
    RtpSender sender_;
    Choice active_;
    VideoFormat format_;
    int64_t lastFrameAt_ = 0;
    bool grabFailing_ = false;
    LatencyStats captureToSent_;

    std::thread thread_;
};

}  // namespace streamer
