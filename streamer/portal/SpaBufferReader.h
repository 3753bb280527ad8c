// Reads one PipeWire video buffer: where its picture lies (chunk offset and
// stride, the crop region), what changed (damage regions) and the pointer
// (cursor metadata with its bitmap), checking every size against the memory
// the buffer really has.
// Called on the PipeWire loop's thread, for the buffer it holds.
#pragma once

#include "CapturedFrame.h"

#include <cstdint>
#include <vector>

struct spa_buffer;

namespace streamer {

// What a buffer says about the pointer.
struct CursorUpdate {
    bool present = false;  // the buffer carries cursor metadata at all
    bool visible = false;  // false: the cursor id is 0, draw none
    int x = 0;             // the pointer's position in the picture
    int y = 0;
    bool newBitmap = false;  // false: keep the last bitmap
    int hotX = 0;
    int hotY = 0;
    int width = 0;  // 0: the bitmap is empty (an invisible pointer)
    int height = 0;
    std::vector<uint32_t> argb;  // premultiplied
};

struct BufferContents {
    bool corrupted = false;           // flagged so in its header: use nothing of it
    bool hasPicture = false;          // false: only metadata (a pointer that moved)
    const uint8_t* pixels = nullptr;  // the picture's first pixel, after cropping
    int stride = 0;
    int width = 0;
    int height = 0;
    // In picture coordinates; wholeDamage when the buffer does not tell.
    bool wholeDamage = true;
    std::vector<FrameRect> damage;
    CursorUpdate cursor;
};

class SpaBufferReader {
public:
    // width and height are the negotiated format's.
    static BufferContents read(const spa_buffer* buffer, int width, int height);
};

}  // namespace streamer
