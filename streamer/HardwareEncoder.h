// An H.264 encoder in the machine's graphics hardware, which the video
// encoder runs in place of libx264 where one works. Called from the video
// thread.
#pragma once

#include <cstdint>

struct AVFrame;

namespace streamer {

class EncodedPacketSink;

class HardwareEncoder {
public:
    virtual ~HardwareEncoder() = default;
    // For trace lines ("VAAPI on /dev/dri/renderD128").
    virtual const char* describe() const = 0;
    // picture: YUV 4:2:0 at the size the encoder was opened for; pts in
    // 90 kHz units. False when the encoder failed.
    virtual bool encode(const AVFrame* picture, int64_t pts, bool keyFrame, EncodedPacketSink& sink) = 0;
};

}  // namespace streamer
