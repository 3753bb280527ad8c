// The screen stream as the sender puts it on the wire, read off the
// namespace's bridge with a packet socket and decoded with the receivers'
// own depacketizer and decoder: when each stamped step was decodable, the
// peer of when the receiver presents it. Its own thread, from start() to
// the destructor.
#pragma once

#include "FrameStamp.h"
#include "H264Depacketizer.h"
#include "VideoDecoder.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class SentStreamDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // The stream to receiverIp, seen on interface; the stamp is the sender
    // screen's.
    SentStreamDecoder(const std::string& interface, const std::string& receiverIp, const FrameStamp& stamp);
    ~SentStreamDecoder();

    bool start(std::string* why);
    // When each step was first decoded.
    std::map<uint16_t, Clock::time_point> decoded() const;

private:
    void run();
    void take(const uint8_t* ip, std::size_t size, Clock::time_point now);

    std::string interface_;
    uint32_t receiver_ = 0;  // network order
    const FrameStamp& stamp_;
    int socket_ = -1;
    AVCodecParameters* parameters_ = nullptr;
    H264Depacketizer depacketizer_;
    VideoDecoder decoder_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Clock::time_point> decoded_;
};
