/*
 * Paints a 16-bit number and its complement as 32 blocks, lowest bit leftmost, and reads them back
 * by averaging luma. Both sides derive the positions from the screen width.
 */
#include "FrameStamp.h"

extern "C" {
#include <libavutil/frame.h>
}

FrameStamp::FrameStamp(int screenWidth) : screenWidth_(screenWidth), block_(16 * screenWidth / 1920) {}

void FrameStamp::paint(uint32_t* pixels, int stride, uint16_t number) const {
    // The number 5 becomes 0xFFFA0005.
    uint32_t word = number | uint32_t(uint16_t(~number)) << kBits;
    for (int block = 0; block < kBlocks; ++block) {
        uint32_t colour = word >> block & 1 ? 0xFFFFFF : 0x000000;
        for (int row = y(); row < y() + height(); ++row) {
            uint32_t* line = pixels + size_t(row) * stride + x() + block * block_;
            for (int column = 0; column < block_; ++column)
                line[column] = colour;
        }
    }
}

bool FrameStamp::bit(const AVFrame* picture, int block) const {
    // The middle half of the block, in the picture's own scale.
    double scale = double(picture->width) / screenWidth_;
    // A 3840-pixel screen has blocks of 32; in a 1920-pixel picture they measure 16, and the
    // middle 8x8 is averaged, away from blurred edges.
    int size = int(block_ * scale);
    int left = int((x() + block * block_) * scale) + size / 4, top = int(y() * scale) + size / 4;
    int sum = 0, count = 0;
    for (int row = top; row < top + size / 2; ++row)
        for (int column = left; column < left + size / 2; ++column, ++count)
            sum += picture->data[0][size_t(row) * picture->linesize[0] + column];
    return count > 0 && sum / count > 128;
}

bool FrameStamp::read(const AVFrame* picture, uint16_t& number) const {
    uint32_t word = 0;
    for (int block = 0; block < kBlocks; ++block)
        word |= uint32_t(bit(picture, block)) << block;
    number = uint16_t(word);
    // number is written even when the check fails.
    return uint16_t(word >> kBits) == uint16_t(~number);
}
