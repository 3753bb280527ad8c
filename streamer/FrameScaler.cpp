#include "FrameScaler.h"

#include "StreamerTrace.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace streamer {

FrameScaler::~FrameScaler() {
    sws_freeContext(context_);
    av_frame_free(&output_);
}

AVFrame* FrameScaler::scale(const CapturedFrame& source, int width, int height) {
    if (!ensureOutput(width, height))
        return nullptr;
    // Same size: a plain colour conversion, where the fast path loses nothing.
    int flags = source.width == width && source.height == height ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    context_ = sws_getCachedContext(context_, source.width, source.height, AV_PIX_FMT_BGR0, width, height,
                                    AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    if (!context_) {
        trace(kTraceError, "capture", "cannot convert %dx%d to %dx%d", source.width, source.height, width, height);
        return nullptr;
    }
    const uint8_t* planes[] = {source.pixels};
    const int strides[] = {source.stride};
    sws_scale(context_, planes, strides, 0, source.height, output_->data, output_->linesize);
    return output_;
}

bool FrameScaler::ensureOutput(int width, int height) {
    if (output_ && output_->width == width && output_->height == height)
        return av_frame_make_writable(output_) >= 0;
    av_frame_free(&output_);
    output_ = av_frame_alloc();
    if (!output_)
        return false;
    output_->format = AV_PIX_FMT_YUV420P;
    output_->width = width;
    output_->height = height;
    if (av_frame_get_buffer(output_, 0) < 0) {
        av_frame_free(&output_);
        return false;
    }
    return true;
}

}  // namespace streamer
