// A window's icon from its _NET_WM_ICON words: the size nearest 32 wins,
// larger ones shrink to 32, odd shapes are centred in the square, and words
// that promise more than they hold give no icon past them.
#include "x11/WindowIcon.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using streamer::WindowIcon;

namespace {

// Appends one icon as its width, its height and then width * height pixels, so calls in a row
// build a list of several icons.
void addIcon(std::vector<uint32_t>& words, uint32_t width, uint32_t height, uint32_t argb) {
    words.push_back(width);
    words.push_back(height);
    words.insert(words.end(), size_t(width) * height, argb);
}

// Starts from values that no case expects, a size of -1 and a junk first pixel, so a pick() that
// leaves either untouched fails the checks for 0.
_WindowInfo picked(const std::vector<uint32_t>& words) {
    _WindowInfo info{};
    info.iconSize = -1;
    info.icon[0] = 0x12345678;
    WindowIcon::pick(words.data(), words.size(), info);
    return info;
}

struct Icon {
    uint32_t width, height, argb;
};

// Nearness is the distance of the side from 32: 24 is 8 away and beats 64, while 16 and 48 are
// both 16 away and the larger wins.
TEST(WindowIcon, TheSizeNearest32IsPicked) {
    constexpr uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;
    struct Case {
        const char* name;
        std::vector<Icon> icons;
        int side;
        uint32_t colour;
    } cases[] = {
        {"exactly 32", {{16, 16, kRed}, {32, 32, kGreen}, {64, 64, kBlue}}, 32, kGreen},
        {"nearer 24 than 64", {{64, 64, kBlue}, {24, 24, kRed}}, 24, kRed},
        {"as near: the larger, shrunk", {{16, 16, kBlue}, {48, 48, kRed}}, 32, kRed},
        {"only a huge one, shrunk", {{256, 256, kGreen}}, 32, kGreen},
        {"only a small one, kept", {{8, 8, kBlue}}, 8, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;
        for (const Icon& icon : c.icons)
            addIcon(words, icon.width, icon.height, icon.argb);
        _WindowInfo info = picked(words);
        ASSERT_EQ(info.iconSize, c.side);
        // First, middle and last pixel: 0, 512 and 1023 for a side of 32.
        for (int i : {0, c.side * c.side / 2, c.side * c.side - 1})
            EXPECT_EQ(info.icon[i], c.colour) << "pixel " << i;
        // An icon of side 8 fills indexes 0 to 63, so index 64 must still be zero.
        if (c.side < WindowIcon::kSide) {
            EXPECT_EQ(info.icon[c.side * c.side], 0u) << "nothing past the icon";
        }
    }
}

// 64 x 32 halves to 32 x 16, which leaves eight clear rows above and below: rows 8 to 23 hold the
// red.
TEST(WindowIcon, AWideIconIsCentredInTheSquare) {
    std::vector<uint32_t> words;
    addIcon(words, 64, 32, 0xffff0000);
    _WindowInfo info = picked(words);
    ASSERT_EQ(info.iconSize, 32);
    EXPECT_EQ(info.icon[0], 0u) << "transparent above";
    EXPECT_EQ(info.icon[16 * 32 + 16], 0xffff0000);
    EXPECT_EQ(info.icon[31 * 32 + 31], 0u) << "transparent below";
}

// In 32 bits kMost * kMost wraps to 1, which the two words after it would satisfy, so that case
// catches a product taken too narrowly.
TEST(WindowIcon, WordsThatPromiseMoreThanTheyHoldGiveNoIconPastThem) {
    constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int side;
    } cases[] = {
        {"nothing", {}, 0},
        {"a size alone", {32}, 0},
        {"sizes without pixels", {32, 32}, 0},
        {"a pixel short", {2, 2, 1, 2, 3}, 0},
        {"sizes whose product overflows", {kMost, kMost, 1, 2}, 0},
        {"a zero side", {0, 5, 1, 2}, 0},
        {"a good icon, then a lie", {2, 2, 7, 7, 7, 7, 1000, 1000, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _WindowInfo info = picked(c.words);
        EXPECT_EQ(info.iconSize, c.side);
        if (c.side == 0) {
            EXPECT_EQ(info.icon[0], 0u) << "the icon is cleared";
        }
    }
}

}  // namespace
