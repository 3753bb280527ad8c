#pragma once

#include "MediaPorts.h"

#include <QString>
#include <atomic>

extern "C" {
#include <libavformat/avformat.h>
}

// The RTP reception of one call: libavformat's SDP demuxer bound to the
// call's ports, depacketizing H.264 (packetization mode 1, payload type 96)
// and Opus (payload type 111). No SDP travels over the signalling, so the
// receiver describes its own ports.
class RtpInput {
public:
    RtpInput() = default;
    ~RtpInput();
    RtpInput(const RtpInput&) = delete;
    RtpInput& operator=(const RtpInput&) = delete;

    // Binds the ports; false with a message when they cannot be bound.
    bool open(const MediaPorts& ports, QString* error);

    // Reads the next depacketized packet; returns av_read_frame's result.
    // Returns AVERROR_EXIT soon after interrupt().
    int read(AVPacket* packet);
    // Safe from any thread.
    void interrupt();

    int videoStreamIndex() const { return videoIndex_; }
    int audioStreamIndex() const { return audioIndex_; }
    const AVCodecParameters* parameters(int streamIndex) const;

private:
    static int isInterrupted(void* self);

    AVFormatContext* context_ = nullptr;
    std::atomic<bool> interrupted_{false};
    int videoIndex_ = -1;
    int audioIndex_ = -1;
};
