// Sends one encoded stream as RTP over UDP through libavformat's muxer, which
// packetises H.264 (RFC 6184, mode 1) and Opus (RFC 7587). Its sender reports
// share the stream's port (RTCP multiplexing); they map the stream's
// timestamps to the wall clock time that timestamp zero stands for, which
// the caller gives, so that every stream of one clock maps alike.
// Opened by the thread that starts its pipeline, then used by the pipeline's
// thread alone.
#pragma once

#include "EncodedPacketSink.h"

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVStream;

namespace streamer {

class RtpSender : public EncodedPacketSink {
public:
    RtpSender() = default;
    ~RtpSender() override;
    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    // zeroAtUnixMicros: the wall clock time (microseconds since 1970) of
    // timestamp zero.
    bool open(const std::string& ip, uint16_t port, const AVCodecContext* encoder, int payloadType,
              int64_t zeroAtUnixMicros);
    bool open(const std::string& ip, uint16_t port, const AVCodecParameters* stream, AVRational timeBase,
              int payloadType, int64_t zeroAtUnixMicros);
    void send(AVPacket* packet, AVRational timeBase) override;
    // Time spent packetising and sending so far.
    int64_t busyMicroseconds() const { return busy_; }

private:
    void close();

    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    bool headerWritten_ = false;
    bool sendFailing_ = false;
    int64_t lastDts_ = INT64_MIN;
    int64_t busy_ = 0;
};

// The fixed wire formats, also written into the receiver's SDP.
inline constexpr int kVideoPayloadType = 96;
inline constexpr int kAudioPayloadType = 111;
inline constexpr int kMaxRtpPacketSize = 1200;

}  // namespace streamer
