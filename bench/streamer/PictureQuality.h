// Luma PSNR of a decoded picture against the screen content it shows. The
// content is brought to the picture's size and to YUV 4:2:0 by area
// averaging, the fairest stand-in for "the screen at the stream's size".
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

class PictureQuality {
public:
    PictureQuality() = default;
    ~PictureQuality();
    PictureQuality(const PictureQuality&) = delete;
    PictureQuality& operator=(const PictureQuality&) = delete;

    // content: BGRx, width x height, rows packed.
    double psnr(const std::vector<uint32_t>& content, int width, int height, const AVFrame* picture);

private:
    SwsContext* context_ = nullptr;
    AVFrame* reference_ = nullptr;
};
