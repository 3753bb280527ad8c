/*
 * Keeps one black frame and makes a new one only when a different size is asked for; the returned
 * frame stays owned here and is gone after the next change of size.
 */
#include "BlankPicture.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

namespace streamer {
namespace {

constexpr int kBlackLuma = 16, kNeutralChroma = 128;

void fillPlane(AVFrame* frame, int plane, int rows, int value) {
    std::memset(frame->data[plane], value, size_t(frame->linesize[plane]) * rows);
}

}  // namespace

BlankPicture::~BlankPicture() { av_frame_free(&frame_); }

const AVFrame* BlankPicture::at(int width, int height) {
    if (frame_ && frame_->width == width && frame_->height == height)
        return frame_;
    av_frame_free(&frame_);
    frame_ = av_frame_alloc();
    if (!frame_)
        return nullptr;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    if (av_frame_get_buffer(frame_, 0) < 0) {
        // Leaves frame_ null, so the next call tries again rather than returning a frame without
        // pixels.
        av_frame_free(&frame_);
        return nullptr;
    }
    paint(frame_);
    return frame_;
}

void BlankPicture::paint(AVFrame* frame) {
    fillPlane(frame, 0, frame->height, kBlackLuma);
    // Rounded up for odd heights: 1081 rows have 541 chroma rows.
    fillPlane(frame, 1, (frame->height + 1) / 2, kNeutralChroma);
    fillPlane(frame, 2, (frame->height + 1) / 2, kNeutralChroma);
}

}  // namespace streamer
