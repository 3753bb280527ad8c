// The video thread: takes pictures from a frame source, draws the pointer,
// scales, encodes and sends them at the mode's pace.
// Changes from the caller's thread are handed over under a lock and applied
// by the thread between frames, so the stream never stops for them.
#pragma once

#include "BlankPicture.h"
#include "CursorOverlay.h"
#include "FrameScaler.h"
#include "FrameSource.h"
#include "FrameTimes.h"
#include "KeyFrameRequest.h"
#include "Monitor.h"
#include "RtpSender.h"
#include "StreamerIntf.h"
#include "VideoEncoder.h"
#include "VideoFormat.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace streamer {

class MediaClock;

class VideoPipeline {
public:
    // The thread's name, as top and the debugger show it.
    static constexpr const char* kThreadName = "streamer.video";

    VideoPipeline(std::unique_ptr<FrameSource> source, const std::string& ip, uint16_t port, const MediaClock& clock,
                  KeyFrameRequest& keyFrameRequest);
    // Stops the thread.
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Opens encoder and sender for the source's picture, then starts the
    // thread; false when either cannot be opened.
    bool start(const Monitor& monitor, const _EncoderSettings& settings, bool changeDriven);
    void setMonitor(const Monitor& monitor);
    // Casts from another source from the next frame on (a screen-cast of
    // another output); the old one goes on the video thread.
    void setSource(std::unique_ptr<FrameSource> source);
    void setSettings(const _EncoderSettings& settings);
    void setChangeDriven(bool changeDriven);
    // hold is a StreamerHold: while held the thread sends skip frames at the
    // rate instead of grabbing, after one black key frame for a blank.
    void setHold(int hold);
    // false once the thread has given up by itself: the source can give no
    // more pictures (the desktop ended the cast), or an encoder it had to
    // open anew would not open again. The engine watches for it.
    bool running() const { return !failed_ && !ended_; }

private:
    struct Choice {
        Monitor monitor;
        _EncoderSettings settings{};
        bool changeDriven = false;
        int hold = kHoldNone;
    };

    void run();
    // Has the thread look again whether a frame is due (any thread).
    void wake();
    // Waits for the next frame's time; false when asked to stop.
    bool waitForFrame();
    // Has the source wake the thread when its picture changes, where it can.
    void listenToSource();
    bool frameDue(int64_t now);
    bool earlyFrameDue(int64_t sinceLast);
    // When to look again whether a frame is due.
    int64_t nextLook(int64_t now);
    int64_t framePeriod() const;
    void applyChoice();
    void followHold(int before);
    // Opens the encoder anew when the output size follows a changed picture
    // or the source's fit.
    void followSource(int width, int height);
    // The format for a picture of that size from the current source.
    VideoFormat formatFor(int width, int height);
    // The grabbed frame, pointer drawn, in the encoder's size and format;
    // null when it cannot be had.
    AVFrame* convertFrame();
    void sendFrame();
    // Sends what the receiver is held at; false when that picture no longer
    // fits the format and a fresh grab must go instead.
    bool sendHeldFrame(int64_t at);

    const std::string ip_;
    const uint16_t port_;
    const MediaClock& clock_;
    KeyFrameRequest& keyFrameRequest_;
    std::atomic<bool> ended_{false};

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    Choice requested_;
    bool choiceChanged_ = false;
    std::unique_ptr<FrameSource> nextSource_;
    bool stopping_ = false;
    std::atomic<bool> failed_{false};

    // Used by the thread alone once it runs.
    std::unique_ptr<FrameSource> source_;
    CapturedFrame frame_;  // kept so its damage list keeps its storage
    CursorOverlay cursor_;
    FrameRect cursorShown_;  // where the converted picture shows the pointer
    FrameScaler scaler_;
    VideoEncoder encoder_;
    RtpSender sender_;
    Choice active_;
    VideoFormat format_;
    OutputFit fit_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int64_t lastFrameAt_ = 0;
    bool grabFailing_ = false;
    bool wakesOnChange_ = false;
    bool lastFrameStill_ = false;  // the last grab showed no change
    FrameTimes frameTimes_;
    BlankPicture blank_;
    const AVFrame* shown_ = nullptr;  // the picture the receiver shows
    bool blankDue_ = false;           // the black key frame is still to go

    std::thread thread_;
};

}  // namespace streamer
