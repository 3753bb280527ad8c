/*
 * Blends the pointer into a frame's pixels after saving what lies beneath, so that undo can
 * restore it. One clipping step yields the visible rectangle for both drawing and change
 * detection, which keep separate state: draw and undo share the covered rectangle and its saved
 * pixels, while changedSinceLast has its own copy of the last place and image. A draw overwrites
 * the saved pixels, so undo has to come before the next one.
 */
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
        // Channel 0 is blue at shift 0, or red at shift 16 in the RGB orders.
        int shift = 8 * (rgbOrder ? 2 - channel : channel);
        uint32_t source = (argb >> shift) & 0xFF;
        // The source is already multiplied by alpha, so only the target is scaled, and 127 rounds
        // to nearest: source 64 at alpha 128 over 200 gives 64 + 100 = 164.
        target[channel] = static_cast<uint8_t>(source + (target[channel] * inverse + 127) / 255);
    }
}

bool isRgbOrder(PixelFormat format) { return format == PixelFormat::RGBx || format == PixelFormat::RGBA; }

// The part of the pointer within the rows [top, bottom) of the frame.
FrameRect visiblePart(const CapturedFrame& frame, int top, int bottom) {
    const CursorImage& cursor = frame.cursor;
    if (!cursor.visible || !cursor.argb)
        return {};
    // A pointer 24 wide at x = -3 shows from 0 to 21.
    int left = std::max(cursor.x, 0), right = std::min(cursor.x + cursor.width, frame.width);
    top = std::max(cursor.y, top);
    bottom = std::min(cursor.y + cursor.height, bottom);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

uint8_t* pixelAt(CapturedFrame& frame, int x, int y) { return frame.row(y) + static_cast<size_t>(x) * kBytesPerPixel; }

}  // namespace

FrameRect CursorOverlay::placeOf(const CapturedFrame& frame) { return visiblePart(frame, 0, frame.height); }

bool CursorOverlay::changedSinceLast(const CapturedFrame& frame) {
    FrameRect place = placeOf(frame);
    const CursorImage& cursor = frame.cursor;
    bool samePlace = place.x == lastPlace_.x && place.y == lastPlace_.y && place.width == lastPlace_.width &&
                     place.height == lastPlace_.height;
    // A pointer that shows nowhere counts as no words, so its argb, which may be null, is not
    // read.
    size_t words = place.width > 0 ? size_t(cursor.width) * size_t(cursor.height) : 0;
    bool sameLook = words == lastImage_.size() && std::equal(lastImage_.begin(), lastImage_.end(), cursor.argb);
    bool changed = !seen_ || !samePlace || !sameLook;
    seen_ = true;
    lastPlace_ = place;
    if (!sameLook)
        lastImage_.assign(cursor.argb, cursor.argb + words);
    return changed;
}

void CursorOverlay::draw(CapturedFrame& frame) {
    const CursorImage& cursor = frame.cursor;
    // Limited to the rows held, so in a band only that part is drawn.
    covered_ = visiblePart(frame, std::max(frame.firstRow, 0), std::min(frame.endRow, frame.height));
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

// The frame must still hold the rows that draw covered; clearing covered_ makes a second undo do
// nothing.
void CursorOverlay::undo(CapturedFrame& frame) {
    if (covered_.width == 0)
        return;
    size_t rowBytes = static_cast<size_t>(covered_.width) * kBytesPerPixel;
    for (int row = 0; row < covered_.height; ++row)
        std::memcpy(pixelAt(frame, covered_.x, covered_.y + row), saved_.data() + row * rowBytes, rowBytes);
    covered_ = {};
}

}  // namespace streamer
