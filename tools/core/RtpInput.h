#pragma once

#include "H264Depacketizer.h"
#include "MediaPorts.h"
#include "RtpReorderBuffer.h"
#include "SenderReport.h"

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The RTP reception of one call: a UDP socket on each of the call's ports,
// the screen stream (H.264, packetization mode 1) put back in order and
// rebuilt into pictures that say whether packets of them were lost, the
// sound stream (Opus) packet by packet. RTCP, on the RTP ports (multiplexed)
// or the next ports up, is read for the sender reports, which put each
// stream's RTP times on the sender's wall clock; the rest of it is dropped.
// No session description travels over the signalling, so the receiver knows
// the streams by their ports.
class RtpInput {
public:
    RtpInput();
    ~RtpInput();
    RtpInput(const RtpInput&) = delete;
    RtpInput& operator=(const RtpInput&) = delete;

    // When a packet came and where it lies in time.
    struct Timing {
        RtpReorderBuffer::Clock::time_point arrival;  // of its last RTP packet
        int64_t mediaMicros = 0;                      // its RTP time, in microseconds
        // mediaMicros is the sender's wall clock (since 1970), from its
        // reports; otherwise it counts from the stream's first packet.
        bool onSenderClock = false;
    };

    // Binds the ports; false with a message when they cannot be bound.
    bool open(const MediaPorts& ports, QString* error);

    // Waits for the next picture or sound packet. A picture with lost
    // packets carries AV_PKT_FLAG_CORRUPT, one with an IDR slice
    // AV_PKT_FLAG_KEY. Returns 0, a negative AVERROR when a socket fails, or
    // AVERROR_EXIT soon after interrupt(). timing, when given, tells the
    // packet's timing.
    int read(AVPacket* packet, Timing* timing = nullptr);
    // Safe from any thread.
    void interrupt();

    int videoStreamIndex() const { return kVideoStream; }
    int audioStreamIndex() const { return kAudioStream; }
    const AVCodecParameters* parameters(int streamIndex) const;

    // What a call's streams carry, as parameters(...) gives them to the
    // decoders; the caller frees them with avcodec_parameters_free.
    static AVCodecParameters* newVideoParameters();
    static AVCodecParameters* newAudioParameters();

    // Enough for a key frame's packets behind one gap, and longer than a
    // jittery link's packets take to overtake each other.
    static constexpr std::size_t kReorderCapacity = 512;
    static constexpr std::chrono::milliseconds kReorderWait{100};

private:
    enum Socket { VideoRtp, VideoRtcp, AudioRtp, AudioRtcp, kSockets };
    static constexpr int kVideoStream = 0;
    static constexpr int kAudioStream = 1;

    struct Ready {
        int stream = 0;
        std::vector<uint8_t> bytes;
        uint32_t timestamp = 0;
        int flags = 0;
        uint32_t ssrc = 0;
        RtpReorderBuffer::Clock::time_point arrival;
    };

    // A stream's RTP clock, on the sender's wall clock once reported.
    struct Timeline {
        int clockRate;
        std::optional<SenderReport> report;
        bool started = false;
        uint32_t last = 0;
        int64_t extended = 0;  // RTP time without wrapping, from the first packet
    };

    // Receives until a payload is ready; 0, or the error that ended it.
    int waitForReady();
    int wait(int timeoutMs);
    int receiveFrom(Socket socket);
    Timing timingOf(const Ready& ready);
    void releasePictures(RtpReorderBuffer::Clock::time_point now);
    int timeUntilDueMs(RtpReorderBuffer::Clock::time_point now) const;
    void closeSockets();

    std::array<int, kSockets> sockets_;
    std::vector<uint8_t> buffer_;  // one datagram as received
    int wakeFd_ = -1;              // eventfd, readable once interrupted
    std::atomic<bool> interrupted_{false};
    AVCodecParameters* video_ = nullptr;
    AVCodecParameters* audio_ = nullptr;
    RtpReorderBuffer videoOrder_;
    H264Depacketizer depacketizer_;
    std::deque<Ready> ready_;
    std::array<Timeline, 2> timelines_;  // by stream index
};
