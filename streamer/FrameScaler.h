// Converts grabbed BGRX frames to the encoder's size and YUV 4:2:0.
#pragma once

#include "CapturedFrame.h"

struct AVFrame;
struct SwsContext;

namespace streamer {

class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // The returned frame belongs to the scaler and is reused by the next call;
    // null when the conversion cannot be set up.
    AVFrame* scale(const CapturedFrame& source, int width, int height);

private:
    bool ensureOutput(int width, int height);

    SwsContext* context_ = nullptr;
    AVFrame* output_ = nullptr;
};

}  // namespace streamer
