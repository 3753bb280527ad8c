// H.264 through libx264, tuned for live mirroring: no B-frames or lookahead,
// parameter sets before every IDR, key frames on demand.
#pragma once

#include "VideoFormat.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace streamer {

class EncodedPacketSink;

class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool open(const VideoFormat& format);
    // Tests put a check here that refuses some opens, as a machine out of
    // memory would; null (the default) refuses none.
    using OpenCheck = bool (*)(const VideoFormat& format);
    static void setOpenCheck(OpenCheck check);
    const AVCodecContext* context() const { return context_; }
    // Applies a new quality and rate cap to the running encoder.
    void changeRate(const VideoFormat& format);
    // pts in 90 kHz units; returns false when the encoder failed.
    bool encode(AVFrame* frame, int64_t pts, bool keyFrame, EncodedPacketSink& sink);

private:
    void close();

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace streamer
