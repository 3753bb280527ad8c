// One capturable screen: a RandR monitor's place on the X screen.
// A plain value: any thread.
#pragma once

#include <string>

namespace streamer {

struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool sameGeometry(const Monitor& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

}  // namespace streamer
