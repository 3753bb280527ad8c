// Rebuilds H.264 access units from RTP (single NAL units, STAP-A, FU-A) and
// decodes each as soon as its last packet, the one with the marker bit, is
// in, as a hardware receiver does. libavformat's demuxer only learns that a
// picture ended when the next one begins, a frame interval later, which would
// hide the sender's own latency.
#pragma once

#include "RtpProbe.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AccessUnitDecoder {
public:
    AccessUnitDecoder();
    ~AccessUnitDecoder();
    AccessUnitDecoder(const AccessUnitDecoder&) = delete;
    AccessUnitDecoder& operator=(const AccessUnitDecoder&) = delete;

    // The decoded picture when this packet completed one, else null.
    const AVFrame* feed(const RtpPacket& packet);
    // Access units the decoder refused or decoded to a damaged picture.
    size_t errors() const { return errors_; }

private:
    void append(const uint8_t* nal, size_t size);

    std::vector<uint8_t> unit_;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    size_t errors_ = 0;
};
