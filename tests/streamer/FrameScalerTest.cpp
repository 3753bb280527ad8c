// A picture converted a band of rows at a time, each band fetched on its
// own, is the very picture that converting the whole frame gives: at the
// screen's size and scaled, whole and after a change. The windows are
// allocated to the rows fetched, so AddressSanitizer sees any read past them.
#include "FrameScaler.h"

#include "FramePlacement.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using streamer::CapturedFrame;
using streamer::FrameRect;
using streamer::FrameScaler;

namespace {

// Small against the sources used below, the lowest of which has 300 rows, so a whole frame must
// take several bands. Rows 37 to 45, changed in the first test, lie on both sides of row 40.
constexpr int kBandRows = 40;

struct Screen {
    int width, height;
    std::vector<uint8_t> pixels;

    Screen(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4) {
        // Scatters the bytes, so that a row or pixel taken from the wrong place shows up as a
        // difference: bytes 0, 1 and 2 become 0, 239 and 222.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 2654435761u) >> 11);
    }
    // Sets all four bytes of each pixel in the area, which must lie within the screen, as nothing
    // is clipped here.
    void paint(const FrameRect& area, uint8_t value) {
        for (int y = area.y; y < area.y + area.height; ++y)
            std::memset(&pixels[(size_t(y) * width + area.x) * 4], value, size_t(area.width) * 4);
    }
    // The frame points into pixels and copies nothing, so it shows later paint calls and must not
    // outlive the screen. The damage is taken as given: a change left out of it goes unreported.
    CapturedFrame whole(const std::vector<FrameRect>& damage) {
        CapturedFrame frame;
        frame.pixels = pixels.data();
        frame.stride = width * 4;
        frame.width = width;
        frame.height = height;
        frame.damage = damage;
        return frame;
    }
    // Copies the rows into a window of their own, which frame then shows.
    void fetch(const streamer::RowSpan& rows, std::vector<uint8_t>& window, CapturedFrame& frame) const {
        size_t rowBytes = size_t(width) * 4;
        // With a width of 1002 a row has 4008 bytes, so rows 40 to 79 are bytes 160320 up to, but
        // not including, 320640.
        window.assign(pixels.begin() + rows.top * rowBytes, pixels.begin() + (rows.top + rows.count) * rowBytes);
        // Asks for the spare capacity of an earlier, larger band to be given back, since reads
        // into it would stay inside the allocation.
        window.shrink_to_fit();
        // Points at the first row fetched, not at row 0 of the screen; firstRow carries the
        // difference. The next fetch into the same window replaces these rows.
        frame.pixels = window.data();
        frame.firstRow = rows.top;
        frame.endRow = rows.top + rows.count;
    }
};

// Converts through bands fetched from the screen into windows of their own.
class BandedScaling {
public:
    explicit BandedScaling(Screen& screen) : screen_(screen) {}

    AVFrame* scale(const std::vector<FrameRect>& damage, int width, int height, bool centred = false) {
        frame_ = screen_.whole(damage);
        // Leaves the scaler no pixels until the callback has brought a band, so what it converts
        // must come through fetch.
        frame_.pixels = nullptr;
        frame_.endRow = 0;
        frame_.bandRows = kBandRows;
        bool first = true;
        streamer::RowSpan announced;
        AVFrame* picture = scaler_.scaleInBands(
            frame_, width, height,
            [&](const streamer::RowSpan& rows, const streamer::RowSpan& next, CapturedFrame& frame) {
                // A band may be shorter than kBandRows but not longer, and must lie within the
                // screen, because fetch copies its rows without checking them.
                EXPECT_LE(rows.count, kBandRows);
                EXPECT_GE(rows.top, 0);
                EXPECT_LE(rows.top + rows.count, screen_.height);
                // Each band is the one the band before said would come next.
                EXPECT_TRUE(first || rows == announced) << "rows " << rows.top << "+" << rows.count;
                first = false;
                announced = next;
                screen_.fetch(rows, window_, frame);
                ++fetches_;
                return true;
            },
            centred);
        // Each fetch stores the band announced to follow it, so a count of 0 must be left at the
        // end. With no fetch at all, the default RowSpan is what gets checked.
        EXPECT_EQ(announced.count, 0) << "the last band announced another";
        return picture;
    }
    int fetches() const { return fetches_; }

private:
    Screen& screen_;
    CapturedFrame frame_;
    FrameScaler scaler_;
    std::vector<uint8_t> window_;
    // Adds up over all calls of scale, so a test compares differences to learn what one call
    // fetched.
    int fetches_ = 0;
};

void expectSamePlanes(const AVFrame* a, const AVFrame* b) {
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the size each way: a 1002x400 picture has chroma of 501x200.
        // Only these bytes of a row are compared, since linesize may include padding.
        int width = plane ? a->width / 2 : a->width, height = plane ? a->height / 2 : a->height;
        for (int y = 0; y < height; ++y)
            if (std::memcmp(a->data[plane] + size_t(y) * a->linesize[plane],
                            b->data[plane] + size_t(y) * b->linesize[plane], size_t(width)) != 0) {
                ADD_FAILURE() << "plane " << plane << " differs in row " << y;
                return;
            }
    }
}

TEST(FrameScaler, BandsGiveTheWholeFramesPictureWholeAndAfterAChange) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        bool centred;
    } cases[] = {{1002, 400, 1002, 400, false},
                 {2004, 800, 1002, 400, false},
                 {1336, 536, 1002, 402, false},
                 {1280, 720, 1920, 1080, false},
                 // Centred: unscaled between bars, scaled down and up.
                 {1002, 300, 1002, 400, true},
                 {1000, 800, 1002, 400, true},
                 {600, 1200, 1920, 1080, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + (c.centred ? " centred" : ""));
        Screen screen(c.sourceWidth, c.sourceHeight);
        // Both scalers live through all the steps of a case, so the second conversion builds on
        // the first and a stale row left by either would show.
        FrameScaler whole;
        BandedScaling banded(screen);
        std::vector<FrameRect> everything{{0, 0, c.sourceWidth, c.sourceHeight}};
        expectSamePlanes(whole.scale(screen.whole(everything), c.width, c.height, c.centred),
                         banded.scale(everything, c.width, c.height, c.centred));
        int fetchesOfAll = banded.fetches();
        // Makes sure that the frame really was split; with a single band the comparison above
        // would prove little.
        EXPECT_GT(fetchesOfAll, 2);

        // Two changes, one across a band's edge: only their bands are fetched.
        std::vector<FrameRect> changes{{13, 37, 101, 9}, {400, c.sourceHeight / 2 - 3, 77, 20}};
        screen.paint(changes[0], 0x20);
        screen.paint(changes[1], 0xE0);
        expectSamePlanes(whole.scale(screen.whole(changes), c.width, c.height, c.centred),
                         banded.scale(changes, c.width, c.height, c.centred));
        // Two bands for each of the two changes: a narrow change may straddle one band edge, and 2
        // x 2 is 4.
        EXPECT_LE(banded.fetches() - fetchesOfAll, 4);

        // Nothing changed: nothing is fetched.
        banded.scale({}, c.width, c.height, c.centred);
        EXPECT_LE(banded.fetches() - fetchesOfAll, 4);
    }
}

// The picture of place's size, compared with part of another at place.
void expectPictureAt(const AVFrame* output, const FrameRect& place, const AVFrame* picture) {
    for (int plane = 0; plane < 3; ++plane) {
        // Halves the place for chroma, which works because places are even: x 70 and width 180
        // become 35 and 90.
        int shift = plane ? 1 : 0;
        for (int y = 0; y < place.height >> shift; ++y)
            if (std::memcmp(
                    output->data[plane] + size_t((place.y >> shift) + y) * output->linesize[plane] + (place.x >> shift),
                    picture->data[plane] + size_t(y) * picture->linesize[plane], size_t(place.width >> shift)) != 0) {
                ADD_FAILURE() << "plane " << plane << " differs in row " << y << " of the place";
                return;
            }
    }
}

// Black is studio range: luma 16, neutral chroma.
void expectBlackAround(const AVFrame* output, const FrameRect& place) {
    for (int plane = 0; plane < 3; ++plane) {
        int shift = plane ? 1 : 0, black = plane ? 128 : 16;
        for (int y = 0; y < output->height >> shift; ++y)
            for (int x = 0; x < output->width >> shift; ++x) {
                // The far edges are exclusive: for x 70 and width 180, luma columns 70 to 249 are
                // inside, and chroma columns 35 to 124.
                bool inside = x >= place.x >> shift && x < (place.x + place.width) >> shift && y >= place.y >> shift &&
                              y < (place.y + place.height) >> shift;
                if (!inside && output->data[plane][size_t(y) * output->linesize[plane] + x] != black) {
                    ADD_FAILURE() << "plane " << plane << " not black at " << x << "," << y;
                    return;
                }
            }
    }
}

TEST(FrameScaler, ACentredPictureIsTheStretchedOneOnBlack) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = {{400, 400, 320, 180}, {800, 200, 320, 180}, {100, 50, 640, 360}, {320, 180, 320, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " in " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        FrameRect place = streamer::FramePlacement::centred(c.sourceWidth, c.sourceHeight, c.width, c.height);
        Screen screen(c.sourceWidth, c.sourceHeight);
        // The second scaler gives the reference: it stretches the same source to exactly the
        // place's size, without bars, for comparison with that part of the centred output.
        FrameScaler centred, stretched;
        std::vector<FrameRect> everything{{0, 0, c.sourceWidth, c.sourceHeight}};
        AVFrame* output = centred.scale(screen.whole(everything), c.width, c.height, true);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->width, c.width);
        EXPECT_EQ(output->height, c.height);
        expectPictureAt(output, place, stretched.scale(screen.whole(everything), place.width, place.height));
        expectBlackAround(output, place);
        // The first conversion must report one area as wide as the output, not just the place of
        // the picture.
        ASSERT_EQ(centred.changedAreas().size(), 1u);
        EXPECT_EQ(centred.changedAreas()[0].width, c.width) << "the bars are new too";

        // A change: converted at its place in the output, the bars untouched.
        std::vector<FrameRect> change{{c.sourceWidth / 3, c.sourceHeight / 3, 10, 6}};
        screen.paint(change[0], 0x40);
        output = centred.scale(screen.whole(change), c.width, c.height, true);
        expectPictureAt(output, place, stretched.scale(screen.whole(change), place.width, place.height));
        expectBlackAround(output, place);
        // The areas are in output coordinates. They may be larger than the change itself, but must
        // not spill into the bars, which did not change.
        for (const FrameRect& area : centred.changedAreas()) {
            EXPECT_GE(area.x, place.x);
            EXPECT_GE(area.y, place.y);
            EXPECT_LE(area.x + area.width, place.x + place.width);
            EXPECT_LE(area.y + area.height, place.y + place.height);
        }
    }
}

TEST(FrameScaler, ABandThatCannotBeFetchedLeavesThePictureToBeConvertedWhole) {
    Screen screen(640, 360);
    FrameScaler scaler;
    CapturedFrame frame = screen.whole({{0, 0, 640, 360}});
    frame.pixels = nullptr;
    frame.bandRows = kBandRows;
    auto refuse = [](const streamer::RowSpan&, const streamer::RowSpan&, CapturedFrame&) { return false; };
    // A callback that returns false ends the conversion, and the caller gets no picture.
    EXPECT_EQ(scaler.scaleInBands(frame, 320, 180, refuse), nullptr);
    // The next frame reports one small change, yet every band is converted.
    frame.damage = {{5, 5, 4, 4}};
    // One flag for each of the screen's 360 rows, set as bands bring them in.
    std::vector<bool> fetched(360);
    std::vector<uint8_t> window;
    auto bring = [&](const streamer::RowSpan& rows, const streamer::RowSpan&, CapturedFrame& band) {
        screen.fetch(rows, window, band);
        std::fill(fetched.begin() + rows.top, fetched.begin() + rows.top + rows.count, true);
        return true;
    };
    AVFrame* picture = scaler.scaleInBands(frame, 320, 180, bring);
    EXPECT_NE(picture, nullptr);
    // The reported change covers only rows 5 to 8, so a scaler that relied on it after the failed
    // conversion would leave most flags unset.
    EXPECT_EQ(fetched, std::vector<bool>(360, true));
}

}  // namespace
