// Luma as exact BT.601 studio range asks, for every colour and through the
// scaler's whole and partial conversions.
#include "FrameScaler.h"
#include "StudioLuma.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using streamer::CapturedFrame;
using streamer::FrameRect;
using streamer::FrameScaler;
using streamer::PixelFormat;

namespace {

// Unrounded luma from the BT.601 weights, which sum to 219: black gives 16 and white 16 + 219 =
// 235. It stays a double so that the tests can measure errors smaller than one step.
double exactLuma(int r, int g, int b) { return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255; }

// A light grey of desktop panels that 8-bit weights put a step too high.
constexpr uint8_t kRed = 0xE4, kGreen = 0xEC, kBlue = 0xF4, kPanelLuma = 217;

TEST(StudioLuma, EveryColourIsWithinHalfAStepInBothByteOrders) {
    constexpr int kSide = 4096;  // 4096 x 4096 pixels: every 24-bit colour once
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4), luma(size_t(kSide) * kSide);
    for (uint32_t colour = 0; colour < kSide * kSide; ++colour) {
        uint8_t* pixel = &pixels[size_t(colour) * 4];
        pixel[0] = uint8_t(colour);
        pixel[1] = uint8_t(colour >> 8);
        pixel[2] = uint8_t(colour >> 16);
        pixel[3] = uint8_t(colour * 37);  // padding: must not count
    }
    // One buffer serves both orders: it holds every triple of colour bytes, so swapping the roles
    // of the first and third still covers every colour.
    for (bool rgbOrder : {false, true}) {
        streamer::convertStudioLuma(pixels.data(), kSide * 4, rgbOrder, luma.data(), kSide, kSide, kSide);
        double worst = 0;
        for (uint32_t colour = 0; colour < kSide * kSide; ++colour) {
            const uint8_t* pixel = &pixels[size_t(colour) * 4];
            double wanted =
                rgbOrder ? exactLuma(pixel[0], pixel[1], pixel[2]) : exactLuma(pixel[2], pixel[1], pixel[0]);
            worst = std::max(worst, std::fabs(luma[colour] - wanted));
        }
        // Perfect rounding is off by at most 0.5; the extra 0.01 leaves room for slightly inexact
        // weights.
        EXPECT_LE(worst, 0.51) << (rgbOrder ? "RGBx" : "BGRx");
    }
}

// frame points into pixels, so a Screen must outlive the scale calls that read it, and a copy's
// frame would still point at the first one's memory.
struct Screen {
    std::vector<uint8_t> pixels;
    CapturedFrame frame;

    Screen(int width, int height, PixelFormat format) : pixels(size_t(width) * height * 4) {
        frame.pixels = pixels.data();
        frame.stride = width * 4;
        frame.width = width;
        frame.height = height;
        frame.format = format;
        fill({0, 0, width, height}, kRed, kGreen, kBlue);
    }
    // Nothing is clipped: area must lie inside the frame. The damage is replaced rather than added
    // to, so it names just the latest fill.
    void fill(const FrameRect& area, uint8_t r, uint8_t g, uint8_t b) {
        bool rgb = frame.format == PixelFormat::RGBx || frame.format == PixelFormat::RGBA;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) {
                uint8_t* pixel = &pixels[(size_t(y) * frame.width + x) * 4];
                pixel[0] = rgb ? r : b;
                pixel[1] = g;
                pixel[2] = rgb ? b : r;
            }
        frame.damage = {area};
    }
};

int lumaAt(const AVFrame* picture, int x, int y) { return picture->data[0][size_t(y) * picture->linesize[0] + x]; }

// Every luma sample of the picture equals wanted, but those inside skip.
void expectLuma(const AVFrame* picture, int wanted, const FrameRect& skip = {}) {
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            // The default skip has no width, so it excludes nothing. Right and bottom edges are
            // exclusive: x 101 with width 13 covers 101 to 113.
            bool skipped = x >= skip.x && x < skip.x + skip.width && y >= skip.y && y < skip.y + skip.height;
            if (!skipped && lumaAt(picture, x, y) != wanted) {
                ADD_FAILURE() << "luma " << lumaAt(picture, x, y) << " at " << x << "," << y << ", wanted " << wanted;
                return;
            }
        }
}

TEST(StudioLuma, ScalerGivesExactLumaWholeChangedAndScaled) {
    for (PixelFormat format : {PixelFormat::BGRx, PixelFormat::RGBx}) {
        SCOPED_TRACE(format == PixelFormat::BGRx ? "BGRx" : "RGBx");
        FrameScaler scaler;
        // Wide enough for the threaded bands, with rows no multiple of eight.
        Screen screen(1002, 400, format);
        const AVFrame* picture = scaler.scale(screen.frame, 1002, 400);
        ASSERT_NE(picture, nullptr);
        // exactLuma gives 217.41 for the panel grey, which rounds to 217.
        expectLuma(picture, kPanelLuma);

        FrameRect typed{101, 37, 13, 21};
        screen.fill(typed, 0x20, 0x24, 0x28);  // dark ink
        picture = scaler.scale(screen.frame, 1002, 400);
        expectLuma(picture, kPanelLuma, typed);
        // exactLuma is 46.28 here, so the changed corner must read 46 and not the 217 of the first
        // picture.
        EXPECT_EQ(lumaAt(picture, typed.x, typed.y), int(std::lround(exactLuma(0x20, 0x24, 0x28))));

        Screen large(2004, 800, format);
        // Halving a flat colour must not change it. The temporary scaler lives to the end of the
        // statement, so the picture is read before it goes.
        expectLuma(FrameScaler().scale(large.frame, 1002, 400), kPanelLuma);
    }
}

}  // namespace
