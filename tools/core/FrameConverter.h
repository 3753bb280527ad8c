#pragma once

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

// Turns decoded pictures into QImages of a requested size (scaling with the
// same conversion the whole time, so the scaler is set up once per size).
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A null image when the picture cannot be converted.
    QImage convert(const AVFrame& frame, const QSize& size);
    QImage convert(const AVFrame& frame) { return convert(frame, {frame.width, frame.height}); }

private:
    SwsContext* scaler_ = nullptr;
};
