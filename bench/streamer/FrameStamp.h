// A step number painted into the screen as a row of black and white blocks,
// read back from decoded pictures: which screen state a picture shows, and so
// when that state went on screen. The number is followed by its complement,
// so a block the encoder smeared reads as no stamp rather than a wrong one.
#pragma once

#include <cstdint>

struct AVFrame;

class FrameStamp {
public:
    // For a screen of this width; blocks grow with the screen so that they
    // survive scaling to the stream's size.
    explicit FrameStamp(int screenWidth);

    // Where the stamp lies on the screen.
    int x() const { return block_; }
    int y() const { return block_; }
    int width() const { return kBlocks * block_; }
    int height() const { return block_; }

    // Paints number into BGRx pixels of the whole screen.
    void paint(uint32_t* pixels, int stride, uint16_t number) const;
    // The number a decoded picture of the screen shows; false when none.
    bool read(const AVFrame* picture, uint16_t& number) const;

private:
    static constexpr int kBits = 16, kBlocks = 2 * kBits;

    bool bit(const AVFrame* picture, int block) const;

    int screenWidth_;
    int block_;
};
