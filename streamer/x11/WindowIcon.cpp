#include "x11/WindowIcon.h"

#include <libyuv/scale_argb.h>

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

}  // namespace

void WindowIcon::pick(const uint32_t* words, size_t count, _WindowInfo& info) {
    info.iconSize = 0;
    std::memset(info.icon, 0, sizeof info.icon);
    const Icon* icon = words ? nearestTo32(iconsIn(words, count)) : nullptr;
    if (!icon)
        return;
    // The longer side becomes the square's; the other is centred in it,
    // transparent around.
    int side = std::min(std::max(icon->width, icon->height), kSide);
    int width = std::max(1, int(int64_t(icon->width) * side / std::max(icon->width, icon->height)));
    int height = std::max(1, int(int64_t(icon->height) * side / std::max(icon->width, icon->height)));
    uint32_t* target = info.icon + ((side - height) / 2) * side + (side - width) / 2;
    // libyuv's ARGB is the words' byte order on a little-endian machine;
    // channels are scaled each on its own, as the unpremultiplied words ask.
    libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(icon->argb), icon->width * 4, icon->width, icon->height,
                      reinterpret_cast<uint8_t*>(target), side * 4, width, height, libyuv::kFilterBox);
    info.iconSize = side;
}

}  // namespace streamer
