// BT.601 studio-range luma (16 to 235) of 32-bit pixels, exact but for
// rounding. libyuv's 8-bit weights put many flat light colours one step too
// high (the panel grey E4ECF4 gives 218, not 217), and the encoder keeps that
// step faithfully over whole areas: about 1 dB of PSNR on a desktop.
// Any thread, also several at once: the video thread and the scaler's pool
// threads convert bands side by side.
#pragma once

#include <cstdint>

namespace streamer {

// rgbOrder: the bytes of a pixel are R, G, B, x in memory; otherwise B, G, R, x.
void convertStudioLuma(const uint8_t* pixels, int stride, bool rgbOrder, uint8_t* luma, int lumaStride, int width,
                       int height);

}  // namespace streamer
