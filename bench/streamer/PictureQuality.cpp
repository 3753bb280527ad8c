#include "PictureQuality.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>

PictureQuality::~PictureQuality() {
    sws_freeContext(context_);
    av_frame_free(&reference_);
}

double PictureQuality::psnr(const std::vector<uint32_t>& content, int width, int height, const AVFrame* picture) {
    context_ = sws_getCachedContext(context_, width, height, AV_PIX_FMT_BGR0, picture->width, picture->height,
                                    AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!reference_ || reference_->width != picture->width || reference_->height != picture->height) {
        av_frame_free(&reference_);
        reference_ = av_frame_alloc();
        reference_->format = AV_PIX_FMT_YUV420P;
        reference_->width = picture->width;
        reference_->height = picture->height;
        av_frame_get_buffer(reference_, 0);
    }
    const uint8_t* source[] = {reinterpret_cast<const uint8_t*>(content.data())};
    const int stride[] = {width * 4};
    sws_scale(context_, source, stride, 0, height, reference_->data, reference_->linesize);
    double squares = 0;
    for (int y = 0; y < picture->height; ++y) {
        const uint8_t* a = picture->data[0] + size_t(y) * picture->linesize[0];
        const uint8_t* b = reference_->data[0] + size_t(y) * reference_->linesize[0];
        for (int x = 0; x < picture->width; ++x) {
            int d = a[x] - b[x];
            squares += d * d;
        }
    }
    double mse = squares / (double(picture->width) * picture->height);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
