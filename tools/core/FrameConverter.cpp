/*
 * Scales a picture and converts its pixel format with one cached libswscale context, kept between
 * calls and freed with the converter.
 */
#include "FrameConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

FrameConverter::~FrameConverter() { sws_freeContext(scaler_); }

QImage FrameConverter::convert(const AVFrame& frame, const QSize& size) {
    if (frame.width <= 0 || frame.height <= 0 || size.isEmpty())
        return {};
    // AV_PIX_FMT_RGB32 is the native-endian 0xAARRGGBB that QImage::Format_RGB32 uses.
    scaler_ =
        sws_getCachedContext(scaler_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), size.width(),
                             size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // sws_getCachedContext frees a context that no longer fits, so the member must take its result
    // even when that is null.
    if (!scaler_)
        return {};
    QImage image(size, QImage::Format_RGB32);
    // RGB32 is packed, so only the first plane is used.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}
