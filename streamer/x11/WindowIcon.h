// A window's icon for the window list, from the words of its _NET_WM_ICON
// property: of the icons it holds, the one whose size is nearest 32 pixels,
// scaled down to fit 32 x 32 where it is larger. The property comes from
// another program and is trusted in nothing: sizes that reach past the words
// read end the list.
// Plain functions: any thread.
#pragma once

#include "StreamerIntf.h"

#include <cstddef>
#include <cstdint>

namespace streamer {

class WindowIcon {
public:
    // The side of the icons the window list gives.
    static constexpr int kSide = 32;
    // The most words of the property worth reading: one 256 x 256 icon.
    static constexpr size_t kMostWords = 2 + 256 * 256;

    // Fills info's icon from the property's words (width, height, then
    // width * height ARGB words, repeated); iconSize 0 when none is usable.
    static void pick(const uint32_t* words, size_t count, _WindowInfo& info);
};

}  // namespace streamer
