// Reads the stamp back from the receiver's screen once a millisecond: when
// each step was first presented, and how many were presented after a later
// one. Where the sender's picture lies on the screen (the receiver's tile
// may leave a margin) is found first, as the largest area of the scene's
// paper colour. Its own thread, from start() to the destructor.
#pragma once

#include "FrameStamp.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class PresentedStampReader {
public:
    using Clock = std::chrono::steady_clock;

    // display: the receiver's X display; senderWidth, senderHeight: the
    // sender's screen, whose stamp the picture shows.
    PresentedStampReader(const std::string& display, int senderWidth, int senderHeight);
    ~PresentedStampReader();

    bool start(std::string* why);
    std::map<uint16_t, Clock::time_point> presented() const;
    int outOfOrder() const { return outOfOrder_; }

private:
    void run();
    bool findPicture();
    bool readStep(uint16_t* step);

    std::string display_;
    int senderWidth_;
    int senderHeight_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    // Where the sender's picture lies on the receiver's screen.
    double scale_ = 1;
    int left_ = 0;
    int top_ = 0;
    FrameStamp stamp_;
    std::atomic<bool> stop_{false};
    std::atomic<int> outOfOrder_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Clock::time_point> presented_;
};
