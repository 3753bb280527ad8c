#include "x11/WindowIcon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace streamer {
namespace {

struct Icon {
    int width = 0;
    int height = 0;
    const uint32_t* argb = nullptr;
};

// The icons whose words are all there, in the property's order.
std::vector<Icon> iconsIn(const uint32_t* words, size_t count) {
    std::vector<Icon> icons;
    size_t at = 0;
    while (count - at >= 2) {
        uint64_t width = words[at], height = words[at + 1];
        if (width == 0 || height == 0 || width * height > count - at - 2)
            break;
        icons.push_back({int(width), int(height), words + at + 2});
        at += 2 + width * height;
    }
    return icons;
}

// Nearest 32 by its longer side; of two as near, the larger, which scales
// down better than the smaller scales up.
const Icon* nearestTo32(const std::vector<Icon>& icons) {
    const Icon* best = nullptr;
    int bestDistance = 0;
    for (const Icon& icon : icons) {
        int side = std::max(icon.width, icon.height);
        int distance = std::abs(side - WindowIcon::kSide);
        if (!best || distance < bestDistance ||
            (distance == bestDistance && side > std::max(best->width, best->height))) {
            best = &icon;
            bestDistance = distance;
        }
    }
    return best;
}

// The icon's pixels that fall on pixel (x, y) of it shrunk to width x
// height, averaged: colours weighted by their alpha, which is not
// premultiplied, so that transparent pixels lend the edges no colour.
uint32_t averageOver(const Icon& icon, int x, int y, int width, int height) {
    int left = x * icon.width / width, right = std::max(left + 1, (x + 1) * icon.width / width);
    int top = y * icon.height / height, bottom = std::max(top + 1, (y + 1) * icon.height / height);
    uint64_t alpha = 0, red = 0, green = 0, blue = 0, count = 0;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column) {
            uint32_t argb = icon.argb[size_t(row) * icon.width + column];
            uint32_t a = argb >> 24;
            alpha += a;
            red += a * ((argb >> 16) & 0xFF);
            green += a * ((argb >> 8) & 0xFF);
            blue += a * (argb & 0xFF);
            ++count;
        }
    if (alpha == 0)
        return 0;
    auto channel = [alpha](uint64_t sum) { return uint32_t((sum + alpha / 2) / alpha); };
    return uint32_t((alpha + count / 2) / count) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

}  // namespace

void WindowIcon::pick(const uint32_t* words, size_t count, _WindowInfo& info) {
    info.iconSize = 0;
    std::memset(info.icon, 0, sizeof info.icon);
    std::vector<Icon> icons = words ? iconsIn(words, count) : std::vector<Icon>{};
    const Icon* icon = nearestTo32(icons);
    if (!icon)
        return;
    // The longer side becomes the square's; the other is centred in it,
    // transparent around.
    int side = std::min(std::max(icon->width, icon->height), kSide);
    int width = std::max(1, int(int64_t(icon->width) * side / std::max(icon->width, icon->height)));
    int height = std::max(1, int(int64_t(icon->height) * side / std::max(icon->width, icon->height)));
    int top = (side - height) / 2, left = (side - width) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            info.icon[(top + y) * side + left + x] = averageOver(*icon, x, y, width, height);
    info.iconSize = side;
}

}  // namespace streamer
