// One picture from a frame source: 32-bit pixels, rows stride bytes apart,
// with what changed since the source's previous picture and the pointer to
// draw over it.
// Filled by a frame source and used on the video thread.
#pragma once

#include <cstdint>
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

struct CapturedFrame {
    uint8_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::BGRx;
    // The areas that differ from the source's previous picture; the whole
    // frame when the source cannot tell, empty when nothing changed.
    std::vector<FrameRect> damage;
    CursorImage cursor;
};

}  // namespace streamer
