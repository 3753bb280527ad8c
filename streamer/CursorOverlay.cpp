#include "CursorOverlay.h"

#include <algorithm>
#include <cstring>

namespace streamer {
namespace {

constexpr int kBytesPerPixel = 4;

// The cursor's pixels are premultiplied ARGB; red and blue swap places for
// the RGB orders.
void blendPixel(uint8_t* target, uint32_t argb, bool rgbOrder) {
    uint32_t alpha = argb >> 24;
    if (alpha == 0)
        return;
    uint32_t inverse = 255 - alpha;
    for (int channel = 0; channel < 3; ++channel) {
        int shift = 8 * (rgbOrder ? 2 - channel : channel);
        uint32_t source = (argb >> shift) & 0xFF;
        target[channel] = static_cast<uint8_t>(source + (target[channel] * inverse + 127) / 255);
    }
}

bool isRgbOrder(PixelFormat format) { return format == PixelFormat::RGBx || format == PixelFormat::RGBA; }

FrameRect visiblePart(const CursorImage& cursor, const CapturedFrame& frame) {
    int left = std::max(cursor.x, 0), top = std::max(cursor.y, 0);
    int right = std::min(cursor.x + cursor.width, frame.width);
    int bottom = std::min(cursor.y + cursor.height, frame.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

uint8_t* pixelAt(CapturedFrame& frame, int x, int y) {
    return frame.pixels + static_cast<size_t>(y) * frame.stride + static_cast<size_t>(x) * kBytesPerPixel;
}

}  // namespace

void CursorOverlay::draw(CapturedFrame& frame) {
    const CursorImage& cursor = frame.cursor;
    covered_ = cursor.visible && cursor.argb ? visiblePart(cursor, frame) : FrameRect{};
    if (covered_.width == 0)
        return;
    size_t rowBytes = static_cast<size_t>(covered_.width) * kBytesPerPixel;
    saved_.resize(rowBytes * covered_.height);
    bool rgbOrder = isRgbOrder(frame.format);
    for (int row = 0; row < covered_.height; ++row) {
        uint8_t* line = pixelAt(frame, covered_.x, covered_.y + row);
        std::memcpy(saved_.data() + row * rowBytes, line, rowBytes);
        const uint32_t* image = cursor.argb + static_cast<size_t>(covered_.y + row - cursor.y) * cursor.width;
        for (int column = 0; column < covered_.width; ++column)
            blendPixel(line + column * kBytesPerPixel, image[covered_.x + column - cursor.x], rgbOrder);
    }
}

void CursorOverlay::undo(CapturedFrame& frame) {
    if (covered_.width == 0)
        return;
    size_t rowBytes = static_cast<size_t>(covered_.width) * kBytesPerPixel;
    for (int row = 0; row < covered_.height; ++row)
        std::memcpy(pixelAt(frame, covered_.x, covered_.y + row), saved_.data() + row * rowBytes, rowBytes);
    covered_ = {};
}

}  // namespace streamer
