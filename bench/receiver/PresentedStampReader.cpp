/*
 * Watches an X screen by fetching images of it in a loop on its own thread. The thread first
 * searches the whole screen for the paper colour, which yields the picture's corner and scale;
 * after that it fetches only the strip with the stamp and notes the time whenever the step
 * changes. Reading the stamp depends on that corner and scale, so the search must succeed first.
 * Only the map of times is shared under the mutex; the stop flag and the out-of-order count are
 * atomic. start may be called once per object.
 */
#include "PresentedStampReader.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Between two looks at the screen: far below a frame's 33 ms, and light on
// the X server beside the receiver.
constexpr auto kLookInterval = std::chrono::milliseconds(1);
// Between two searches for the picture, while the receiver shows none yet.
constexpr auto kSearchInterval = std::chrono::milliseconds(100);
// The office scene's paper (BenchScene), give or take the encoding.
constexpr int kPaper[3] = {0xF4, 0xF4, 0xF0};
constexpr int kPaperTolerance = 6;

// Takes the pixel as 0xRRGGBB and ignores its top byte. 0xEFF4F0 passes, its red of 239 being 5
// below 244; white fails, 255 being 11 above.
bool isPaper(uint32_t pixel) {
    for (int channel = 0; channel < 3; ++channel) {
        const int value = int(pixel >> (16 - 8 * channel) & 0xFF);
        if (std::abs(value - kPaper[channel]) > kPaperTolerance)
            return false;
    }
    return true;
}

}  // namespace

PresentedStampReader::PresentedStampReader(const std::string& display, int senderWidth, int senderHeight)
    : display_(display), senderWidth_(senderWidth), senderHeight_(senderHeight), stamp_(senderWidth) {}

PresentedStampReader::~PresentedStampReader() {
    // The thread uses connection_, so it is joined before the disconnect. After a failed start
    // there is no thread, but the connection object xcb returned still has to be released.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (connection_)
        xcb_disconnect(connection_);
}

bool PresentedStampReader::start(std::string* why) {
    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        *why = "cannot open the receiver's display " + display_;
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    screenWidth_ = screen->width_in_pixels;
    screenHeight_ = screen->height_in_pixels;
    thread_ = std::thread(&PresentedStampReader::run, this);
    return true;
}

std::map<uint16_t, PresentedStampReader::Clock::time_point> PresentedStampReader::presented() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presented_;
}

void PresentedStampReader::run() {
    bool any = false;
    uint16_t last = 0;
    uint16_t first = 0;
    // The place counts as found only once a stamp can be read there; until then each try searches
    // afresh. The value in first is dropped, as the loop below reads the screen again and records
    // it.
    while (!stop_ && !(findPicture() && readStep(&first)))
        std::this_thread::sleep_for(kSearchInterval);
    while (!stop_) {
        uint16_t step = 0;
        if (readStep(&step) && (!any || step != last)) {
            const auto now = Clock::now();
            // The distance is taken modulo 65536, so a wrap is no step back: from 65535 to 2 it is
            // 3, while from 10 to 9 it is 65535, more than half the range.
            if (any && uint16_t(step - last) > 0x8000)
                ++outOfOrder_;
            std::lock_guard<std::mutex> lock(mutex_);
            // emplace leaves an existing entry alone, so a step that shows up again keeps its
            // first time.
            presented_.emplace(step, now);
            any = true;
            last = step;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
}

// The bounding box of the paper colour, once it spans most of the screen's
// width: the sender's picture, its aspect kept.
bool PresentedStampReader::findPicture() {
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, uint16_t(screenWidth_),
                                          uint16_t(screenHeight_), ~0u),
                            nullptr);
    if (!image)
        return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    int left = screenWidth_, right = -1, top = screenHeight_;
    for (int y = 0; y < screenHeight_; ++y) {
        for (int x = 0; x < screenWidth_; ++x) {
            if (!isPaper(pixels[std::size_t(y) * screenWidth_ + x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
        }
    }
    std::free(image);
    // Without any paper right is still -1 and left the screen's width, so the difference is
    // negative and this test fails the search too.
    if (right - left < screenWidth_ / 2)
        return false;
    left_ = left;
    top_ = top;
    // Paper in columns 100 to 1059 from a sender 1920 wide gives 960 / 1920 = 0.5. This relies on
    // paper reaching both side edges of the picture.
    scale_ = double(right - left + 1) / senderWidth_;
    return true;
}

// The stamp's strip of the screen, as the luma FrameStamp reads, at the
// picture's scale.
bool PresentedStampReader::readStep(uint16_t* step) {
    const int width = int((stamp_.x() + stamp_.width()) * scale_) + 1;
    const int height = int((stamp_.y() + stamp_.height()) * scale_) + 1;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(left_), int16_t(top_),
                                          uint16_t(width), uint16_t(height), ~0u),
                            nullptr);
    if (!image)
        return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    std::vector<uint8_t> luma(std::size_t(width) * height);
    for (std::size_t i = 0; i < luma.size(); ++i) {
        const uint32_t p = pixels[i];
        // The weights add up to 256, so the shift by 8 brings white back to exactly 255.
        luma[i] = uint8_t((((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8);
    }
    std::free(image);
    AVFrame picture{};
    // The width is the whole picture's although luma holds only the strip, whose row length is in
    // linesize; reading must therefore stay within the stamp's area.
    picture.width = int(senderWidth_ * scale_);
    picture.height = height;
    picture.data[0] = luma.data();
    picture.linesize[0] = width;
    return stamp_.read(&picture, *step);
}
