// H.264 through VAAPI (libavcodec's h264_vaapi) on the first render node, at
// the mode's size, rate and rate cap; parameter sets come before every IDR,
// key frames on request. UNTESTED on the development machine, which has no
// GPU: only its refusal without a render node is tested there, and the video
// encoder's fall-back to libx264. Called from the video thread.
#pragma once

#include "HardwareEncoder.h"
#include "VideoFormat.h"

#include <memory>
#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVPacket;

namespace streamer {

class VaapiEncoder : public HardwareEncoder {
public:
    // An encoder that encoded one test frame at the format, or null with the
    // reason in why.
    static std::unique_ptr<HardwareEncoder> open(const VideoFormat& format, std::string& why);

    ~VaapiEncoder() override;
    const char* describe() const override { return description_.c_str(); }
    bool encode(const AVFrame* picture, int64_t pts, bool keyFrame, EncodedPacketSink& sink) override;

private:
    VaapiEncoder() = default;
    bool start(const VideoFormat& format, const char* node, std::string& why);
    bool encodeTestFrame();

    std::string description_;
    AVBufferRef* device_ = nullptr;
    AVBufferRef* surfaces_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* upload_ = nullptr;  // NV12 in memory, copied to a surface
    AVPacket* packet_ = nullptr;
    bool nextIsKey_ = true;  // the test frame is not sent: the first real one starts the stream
};

}  // namespace streamer
