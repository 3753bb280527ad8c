// The pointer drawn over a picture and taken out again, in both byte orders.
#include "CursorOverlay.h"

#include <gtest/gtest.h>

#include <vector>

using streamer::CapturedFrame;
using streamer::CursorOverlay;
using streamer::PixelFormat;

namespace {

constexpr int kSize = 8;
// Pointer pixels are 0xAARRGGBB words with the colour already multiplied by alpha: half blue has
// alpha 0x80 and blue 0x80, not 0xFF.
constexpr uint32_t kOpaqueRed = 0xFFFF0000, kHalfBlue = 0x80000080, kClear = 0;

// A grey picture with every byte 0x40, the fourth of each pixel included. The frame points into
// the picture's own vector, so a copied Picture would still draw into the first one's pixels.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kSize * kSize * 4, 0x40);
    CapturedFrame frame;

    explicit Picture(PixelFormat format) {
        frame.pixels = pixels.data();
        frame.stride = kSize * 4;
        frame.width = frame.height = kSize;
        frame.format = format;
    }
    const uint8_t* at(int x, int y) const { return pixels.data() + (y * kSize + x) * 4; }
};

// A 2x2 pointer: opaque red, half blue, two clear pixels.
const uint32_t kCursor[] = {kOpaqueRed, kHalfBlue, kClear, kClear};

void placeCursor(CapturedFrame& frame, int x, int y) { frame.cursor = {true, x, y, 2, 2, kCursor}; }

// The half-blue pixel also fixes the rounding: 64 * 127 / 255 is 31.87 and must come out as 32
// (0x20), giving 0xA0 in all; cutting the fraction off would give 0x9F.
TEST(CursorOverlay, BlendsInTheFramesByteOrderAndUndoRestoresEveryByte) {
    struct Case {
        PixelFormat format;
        int redByte, blueByte;
    } cases[] = {
        {PixelFormat::BGRx, 2, 0}, {PixelFormat::BGRA, 2, 0}, {PixelFormat::RGBx, 0, 2}, {PixelFormat::RGBA, 0, 2}};
    for (const Case& c : cases) {
        Picture picture(c.format);
        // A full copy, so that the comparison after undo() also covers the fourth bytes and the
        // pixels around the pointer.
        const std::vector<uint8_t> before = picture.pixels;
        placeCursor(picture.frame, 3, 4);
        CursorOverlay overlay;
        overlay.draw(picture.frame);
        EXPECT_EQ(picture.at(3, 4)[c.redByte], 0xFF);
        EXPECT_EQ(picture.at(3, 4)[c.blueByte], 0x00);
        // Half-covered by premultiplied 0x80 blue: 0x80 + 0x40 * 127 / 255.
        EXPECT_EQ(picture.at(4, 4)[c.blueByte], 0x80 + 0x20);
        EXPECT_EQ(picture.at(3, 5)[c.redByte], 0x40);  // clear pixel
        overlay.undo(picture.frame);
        EXPECT_EQ(picture.pixels, before);
    }
}

// The 2x2 pointer at (-1, -1) leaves only its lower right pixel in the picture, at (0, 0); at (7,
// 7) only its upper left one. At x = 8 it starts just past the last column, and at x = -2 it ends
// just before the first.
TEST(CursorOverlay, PointerPastTheEdgesIsCutAndHiddenOnesDrawNothing) {
    const uint32_t solid[] = {kOpaqueRed, kOpaqueRed, kOpaqueRed, kOpaqueRed};
    struct Case {
        int x, y;
        bool visible;
        int changedX, changedY;  // -1: nothing changes
    } cases[] = {{-1, -1, true, 0, 0},
                 {kSize - 1, kSize - 1, true, kSize - 1, kSize - 1},
                 {kSize, 0, true, -1, -1},
                 {-2, 3, true, -1, -1},
                 {2, 2, false, -1, -1}};
    for (const Case& c : cases) {
        Picture picture(PixelFormat::BGRx);
        const std::vector<uint8_t> before = picture.pixels;
        picture.frame.cursor = {c.visible, c.x, c.y, 2, 2, solid};
        CursorOverlay overlay;
        overlay.draw(picture.frame);
        std::vector<uint8_t> expected = before;
        if (c.changedX >= 0) {
            // In BGRx order opaque red clears blue and green and fills the third byte; the fourth
            // must keep its 0x40.
            uint8_t* pixel = &expected[(c.changedY * kSize + c.changedX) * 4];
            pixel[0] = pixel[1] = 0;
            pixel[2] = 0xFF;
        }
        EXPECT_EQ(picture.pixels, expected) << "cursor at " << c.x << "," << c.y;
        // Also runs where draw() changed nothing, and must then leave the picture alone.
        overlay.undo(picture.frame);
        EXPECT_EQ(picture.pixels, before);
    }
}

}  // namespace

namespace {

// The picture has to change for the pointer only when it moved, changed its
// look, or came or went: a pointer that stays leaves the frame unchanged, so
// that a still screen goes out as skip frames.
TEST(CursorOverlay, ReportsAChangeOnlyWhenThePointerMovedOrLooksDifferent) {
    const uint32_t otherLook[] = {kHalfBlue, kOpaqueRed, kClear, kClear};
    // Counts as a new look although the pixels are equal: the steps below expect a change when the
    // storage differs, and none when the same storage comes again.
    uint32_t sameLookElsewhere[] = {kOpaqueRed, kHalfBlue, kClear, kClear};  // equal pixels, own storage
    struct Step {
        const char* what;
        bool visible;
        int x;
        const uint32_t* look;
        bool changed;
    } steps[] = {{"first drawn", true, 2, kCursor, true},
                 {"drawn again", true, 2, kCursor, false},
                 {"moved", true, 3, kCursor, true},
                 {"new look", true, 3, otherLook, true},
                 {"same look, new storage", true, 3, sameLookElsewhere, true},
                 {"same again", true, 3, sameLookElsewhere, false},
                 {"hidden", false, 3, kCursor, true},
                 {"still hidden", false, 3, kCursor, false},
                 {"shown again", true, 3, kCursor, true}};
    Picture picture(PixelFormat::BGRx);
    CursorOverlay overlay;
    // One overlay goes through all the steps, so each result depends on the step before and their
    // order matters. No draw() is needed in between: changedSinceLast() itself remembers the
    // pointer it was last shown.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        picture.frame.cursor = {step.visible, step.x, 2, 2, 2, step.look};
        EXPECT_EQ(overlay.changedSinceLast(picture.frame), step.changed);
    }
}

}  // namespace
