// Converts grabbed 32-bit frames to the encoder's size and YUV 4:2:0, in
// slices on several threads: at full HD a single thread takes longer than
// the encoder does.
#pragma once

#include "CapturedFrame.h"

struct AVFrame;
struct SwsContext;

namespace streamer {

class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // The returned frame belongs to the scaler and is reused by the next call;
    // null when the conversion cannot be set up.
    AVFrame* scale(const CapturedFrame& source, int width, int height);

private:
    bool ensureContext(const CapturedFrame& source, int width, int height);
    bool ensureOutput(int width, int height);
    bool wrapSource(const CapturedFrame& source);

    SwsContext* context_ = nullptr;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    PixelFormat sourceFormat_ = PixelFormat::BGRx;
    AVFrame* source_ = nullptr;
    AVFrame* output_ = nullptr;
};

}  // namespace streamer
