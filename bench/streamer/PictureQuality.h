// Luma PSNR of a decoded picture against the screen content it shows. The
// reference is computed here, not by a conversion library a contender uses:
// BT.601 studio-range luma from the exact RGB values, averaged over each
// output pixel's area of the screen (exact box filtering at any scale).
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;

class PictureQuality {
public:
    // content: BGRx, width x height, rows packed.
    double psnr(const std::vector<uint32_t>& content, int width, int height, const AVFrame* picture);

private:
    // Which source samples make up each output sample, and by how much.
    struct Tap {
        int first = 0;
        std::vector<float> weights;
    };
    static std::vector<Tap> areaTaps(int from, int to);
    void reference(const std::vector<uint32_t>& content, int width, int height, int outWidth, int outHeight);

    std::vector<Tap> columns_, rows_;
    int tapsFor_[4] = {};
    std::vector<float> luma_, narrowed_, reference_;
};
