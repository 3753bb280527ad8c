// A grabbed screen area: 32-bit BGRX pixels, rows stride bytes apart.
#pragma once

#include <cstdint>

namespace streamer {

struct CapturedFrame {
    uint8_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

}  // namespace streamer
