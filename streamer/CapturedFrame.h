// One picture from a frame source: 32-bit pixels, rows stride bytes apart,
// with what changed since the source's previous picture and the pointer to
// draw over it. A source that keeps no whole picture of a large screen gives
// the pixels a band of rows at a time (FrameSource::fetchRows).
// Filled by a frame source and used on the video thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace streamer {

// Byte order in memory; the "x" byte is padding.
enum class PixelFormat { BGRx, BGRA, RGBx, RGBA };

struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The pointer as premultiplied ARGB words, placed in frame coordinates with
// its hot spot already taken off; it may reach past the frame's edges.
struct CursorImage {
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const uint32_t* argb = nullptr;  // width * height words, owned by the source
};

// Rows [top, top + count) of a picture.
struct RowSpan {
    int top = 0;
    int count = 0;

    bool operator==(const RowSpan& other) const { return top == other.top && count == other.count; }
};

struct CapturedFrame {
    // Row firstRow, or null until a band of rows is fetched.
    uint8_t* pixels = nullptr;
    int stride = 0;
    // The rows the pixels hold: [firstRow, endRow), all of them but in a band.
    int firstRow = 0;
    int endRow = std::numeric_limits<int>::max();
    // More than 0: the pixels come in bands of at most this many rows.
    int bandRows = 0;
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::BGRx;
    // The areas that differ from the source's previous picture; the whole
    // frame when the source cannot tell, empty when nothing changed.
    std::vector<FrameRect> damage;
    CursorImage cursor;

    uint8_t* row(int y) const { return pixels + static_cast<ptrdiff_t>(y - firstRow) * stride; }
    // Says the pixels hold every row: what a source that keeps a whole
    // picture sets, the frame being reused from grab to grab.
    void holdAllRows() {
        firstRow = 0;
        endRow = height;
        bandRows = 0;
    }
};

}  // namespace streamer
