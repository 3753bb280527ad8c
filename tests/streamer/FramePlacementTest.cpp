// Where a picture lies in the output: centred, its aspect kept, on whole
// chroma blocks.
#include "FramePlacement.h"

#include <gtest/gtest.h>

#include <string>

using streamer::FramePlacement;
using streamer::FrameRect;

namespace {

TEST(FramePlacement, CentredKeepsTheAspectOnEvenPlaces) {
    struct Case {
        int pictureWidth, pictureHeight, outputWidth, outputHeight;
        FrameRect place;
    } cases[] = {
        {200, 200, 320, 180, {70, 0, 180, 180}},     // square in 16:9: bars left and right
        {400, 100, 320, 180, {0, 50, 320, 80}},      // 4:1: bars above and below
        {1920, 1080, 1280, 720, {0, 0, 1280, 720}},  // the same aspect: no bars
        {100, 50, 640, 360, {0, 20, 640, 320}},      // scaled up
        {1, 1000, 320, 180, {158, 0, 2, 180}},       // a sliver keeps a chroma block
        {333, 201, 1366, 768, {46, 0, 1272, 768}},   // odd sizes round to even ones
        {0, 0, 320, 180, {0, 0, 320, 180}},          // no picture: the whole output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight) + " in " +
                     std::to_string(c.outputWidth) + "x" + std::to_string(c.outputHeight));
        FrameRect place = FramePlacement::centred(c.pictureWidth, c.pictureHeight, c.outputWidth, c.outputHeight);
        EXPECT_EQ(place.x, c.place.x);
        EXPECT_EQ(place.y, c.place.y);
        EXPECT_EQ(place.width, c.place.width);
        EXPECT_EQ(place.height, c.place.height);
    }
}

}  // namespace
