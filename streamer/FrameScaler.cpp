#include "FrameScaler.h"

#include "StreamerTrace.h"
#include "WorkerThreads.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace streamer {
namespace {

// The grabbed pixels belong to the capture; the frame only borrows them.
void keepPixels(void*, uint8_t*) {}

AVPixelFormat avFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::BGRA:
        return AV_PIX_FMT_BGRA;
    case PixelFormat::RGBx:
        return AV_PIX_FMT_RGB0;
    case PixelFormat::RGBA:
        return AV_PIX_FMT_RGBA;
    case PixelFormat::BGRx:
        break;
    }
    return AV_PIX_FMT_BGR0;
}

}  // namespace

FrameScaler::FrameScaler() : source_(av_frame_alloc()) {}

FrameScaler::~FrameScaler() {
    sws_freeContext(context_);
    av_frame_free(&source_);
    av_frame_free(&output_);
}

AVFrame* FrameScaler::scale(const CapturedFrame& source, int width, int height) {
    if (!ensureOutput(width, height) || !ensureContext(source, width, height) || !wrapSource(source))
        return nullptr;
    int err = sws_scale_frame(context_, output_, source_);
    av_frame_unref(source_);
    if (err < 0) {
        trace(kTraceError, "capture", "conversion failed: %s", avErrorText(err).c_str());
        return nullptr;
    }
    return output_;
}

bool FrameScaler::ensureContext(const CapturedFrame& source, int width, int height) {
    if (context_ && sourceWidth_ == source.width && sourceHeight_ == source.height &&
        sourceFormat_ == source.format)
        return true;
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (!context_)
        return false;
    // Same size: a plain colour conversion, where the fast path loses nothing.
    int flags = source.width == width && source.height == height ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    av_opt_set_int(context_, "srcw", source.width, 0);
    av_opt_set_int(context_, "srch", source.height, 0);
    av_opt_set_int(context_, "src_format", avFormat(source.format), 0);
    av_opt_set_int(context_, "dstw", width, 0);
    av_opt_set_int(context_, "dsth", height, 0);
    av_opt_set_int(context_, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(context_, "sws_flags", flags, 0);
    av_opt_set_int(context_, "threads", workerThreads(), 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
        trace(kTraceError, "capture", "cannot convert %dx%d to %dx%d", source.width, source.height, width, height);
        sws_freeContext(context_);
        context_ = nullptr;
        return false;
    }
    sourceWidth_ = source.width;
    sourceHeight_ = source.height;
    sourceFormat_ = source.format;
    return true;
}

bool FrameScaler::ensureOutput(int width, int height) {
    if (output_ && output_->width == width && output_->height == height)
        return av_frame_make_writable(output_) >= 0;
    // A new output size needs a new conversion too.
    sws_freeContext(context_);
    context_ = nullptr;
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

bool FrameScaler::wrapSource(const CapturedFrame& source) {
    size_t size = static_cast<size_t>(source.stride) * source.height;
    source_->buf[0] = av_buffer_create(source.pixels, size, &keepPixels, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source_->buf[0])
        return false;
    source_->data[0] = source.pixels;
    source_->linesize[0] = source.stride;
    source_->width = source.width;
    source_->height = source.height;
    source_->format = avFormat(source.format);
    return true;
}

}  // namespace streamer
