/*
 * Draws repeatable benchmark pictures into memory shared with the X server and has it copy the
 * changed areas to a window covering the screen. The constructor paints step 0, and paintNext()
 * moves on by one step, either composing a whole motion picture or typing and scrolling on the
 * page. All drawing goes to pixels_ first, then show() requests the copy and sync() waits for it,
 * so content() can hand out what the screen holds.
 */
#include "BenchScene.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr uint32_t kPaper = 0xF4F4F0, kInk = 0x202428, kPanel = 0xE4ECF4;
constexpr int kGrainPictures = 3;
constexpr int kMotionSpeed = 6;  // pixels a step, at 1920 wide

}  // namespace

bool BenchScene::parse(const std::string& name, Kind& kind) {
    if (name == "office")
        kind = Kind::Office;
    else if (name == "motion")
        kind = Kind::Motion;
    else if (name == "still")
        kind = Kind::Still;
    else
        return false;
    return true;
}

// Each early return leaves pixels_ null, which is how valid() reports failure.
BenchScene::BenchScene(Kind kind) : kind_(kind) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    window_ = xcb_generate_id(connection_);
    // The values must follow the order of the mask bits: background first, then override-redirect,
    // which keeps a window manager from placing the window.
    uint32_t values[] = {kPaper, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, uint16_t(width_),
                      uint16_t(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    // The pointer goes to the corner, away from the stamp and the typing.
    xcb_warp_pointer(connection_, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(width_ - 1), int16_t(height_ - 1));

    size_t bytes = size_t(width_) * height_ * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    segment_ = xcb_generate_id(connection_);
    // Waits for the server's answer, so it has attached or refused before IPC_RMID. The marked
    // segment then disappears with its last detach, even after a crash.
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1) || error) {
        std::free(error);
        return;
    }
    pixels_ = static_cast<uint32_t*>(address);
    stamp_ = FrameStamp(width_);
    // Sizes scale with the screen: 1280 wide gives a unit of 8 and a period of 170.
    unit_ = std::max(1, 12 * width_ / 1920);
    period_ = 256 * width_ / 1920;

    if (kind_ == Kind::Motion) {
        // The fixed seed gives the same grain on every run.
        std::mt19937 random(11);
        int wide = width_ + period_;
        for (int picture = 0; picture < kGrainPictures; ++picture) {
            std::vector<uint32_t> grain(size_t(wide) * height_);
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < wide; ++x) {
                    int phase = (x % period_) * 255 / period_;
                    int noise = int(random() % 49) - 24;
                    uint32_t r = uint32_t(std::clamp(phase + noise, 0, 255));
                    uint32_t g = uint32_t(std::clamp(255 - phase + noise, 0, 255));
                    uint32_t b = uint32_t(std::clamp(y * 255 / height_ + noise, 0, 255));
                    grain[size_t(y) * wide + x] = r << 16 | g << 8 | b;
                }
            grain_.push_back(std::move(grain));
        }
        composeMotion(0, pixels_);
        show({0, 0, width_, height_});
    } else {
        paintPage();
    }
}

BenchScene::~BenchScene() {
    if (pixels_) {
        xcb_shm_detach(connection_, segment_);
        // The server must have processed the detach before the memory is unmapped here.
        sync();
        shmdt(pixels_);
    }
    xcb_disconnect(connection_);
}

void BenchScene::paintNext() {
    ++step_;
    if (kind_ == Kind::Motion) {
        composeMotion(step_, pixels_);
        show({0, 0, width_, height_});
        return;
    }
    typeCharacter();
    if (step_ % 3 == 0)
        scrollPanel();
    // The stamp goes out after the changes it numbers. The server handles requests in order, so a
    // visible stamp means its step is already drawn.
    stamp_.paint(pixels_, width_, step_);
    show({stamp_.x(), stamp_.y(), stamp_.width(), stamp_.height()});
    sync();
}

bool BenchScene::content(uint16_t step, std::vector<uint32_t>& pixels) const {
    pixels.resize(size_t(width_) * height_);
    // A motion picture follows from its number alone, while the page exists only as its current
    // pixels.
    if (kind_ == Kind::Motion)
        composeMotion(step, pixels.data());
    else if (step == step_)
        std::memcpy(pixels.data(), pixels_, pixels.size() * 4);
    else
        return false;
    return true;
}

void BenchScene::paintPage() {
    fill({0, 0, width_, height_}, kPaper);
    document_ = {width_ / 20, height_ / 10, width_ / 2, height_ * 8 / 10};
    panel_ = {width_ * 6 / 10, height_ / 10, width_ * 35 / 100, height_ * 8 / 10};
    fill(panel_, kPanel);
    // Lines of text already there, so the picture has detail to keep.
    uint32_t seed = 1;
    for (int y = document_.y; y + 2 * unit_ <= document_.y + document_.height / 2; y += 3 * unit_)
        for (int x = document_.x; x + unit_ <= document_.x + document_.width; x += unit_)
            glyph(x, y, seed++);
    for (int y = panel_.y; y + 2 * unit_ <= panel_.y + panel_.height; y += 3 * unit_)
        for (int x = panel_.x; x + unit_ <= panel_.x + panel_.width; x += unit_)
            glyph(x, y, seed++);
    cursorX_ = document_.x;
    // Puts the cursor on a row below the ready-made text: at 1920x1080 that is 432 / 36 + 1 = 13
    // rows down, y = 576.
    cursorY_ = document_.y + (document_.height / 2 / (3 * unit_) + 1) * 3 * unit_;
    stamp_.paint(pixels_, width_, step_);
    show({0, 0, width_, height_});
    sync();
}

void BenchScene::typeCharacter() {
    if (cursorX_ + unit_ > document_.x + document_.width) {
        cursorX_ = document_.x;
        cursorY_ += 3 * unit_;
    }
    // Past the bottom, typing returns to the middle of the document and overwrites its earlier
    // lines, each cleared when its first cell is reached.
    if (cursorY_ + 3 * unit_ > document_.y + document_.height)
        cursorY_ = document_.y + document_.height / 2;
    if (cursorX_ == document_.x)
        fill({document_.x, cursorY_, document_.width, 3 * unit_}, kPaper);  // a fresh line
    glyph(cursorX_, cursorY_, step_ * 7919u);
    show({cursorX_ == document_.x ? document_.x : cursorX_, cursorY_, cursorX_ == document_.x ? document_.width : unit_,
          2 * unit_});
    cursorX_ += unit_;
}

void BenchScene::scrollPanel() {
    int line = 3 * unit_;
    // Going from top to bottom, each row is read before it is overwritten.
    for (int y = panel_.y; y < panel_.y + panel_.height - line; ++y)
        std::memcpy(pixels_ + size_t(y) * width_ + panel_.x, pixels_ + size_t(y + line) * width_ + panel_.x,
                    size_t(panel_.width) * 4);
    int last = panel_.y + panel_.height - line;
    fill({panel_.x, last, panel_.width, line}, kPanel);
    for (int x = panel_.x; x + unit_ <= panel_.x + panel_.width; x += unit_)
        glyph(x, last, step_ * 104729u + uint32_t(x));
    show(panel_);
}

// A made-up letter: a few strokes in a cell unit_ wide and twice as high.
void BenchScene::glyph(int x, int y, uint32_t seed) {
    std::minstd_rand random(seed | 1);
    if (random() % 6 == 0)
        return;  // a space
    int stroke = std::max(1, unit_ / 6);
    for (int strokes = 2 + int(random() % 3); strokes > 0; --strokes) {
        bool vertical = random() % 2;
        // Leaves a one-pixel margin in the cell: with a unit of 12 and a stroke of 2, left is x +
        // 1 to x + 9, so the stroke ends by x + 11.
        int left = x + 1 + int(random() % uint32_t(unit_ - 2 - stroke + 1));
        int top = y + 1 + int(random() % uint32_t(2 * unit_ - 2 - stroke + 1));
        // Cuts a vertical stroke at the cell's end: starting 18 down in a cell 24 high, it is 5
        // long.
        Area area = vertical ? Area{left, top, stroke, std::min(unit_ * 2 - (top - y) - 1, unit_)}
                             : Area{x + 1, top, unit_ - 2, stroke};
        fill(area, kInk);
    }
}

void BenchScene::fill(const Area& area, uint32_t colour) {
    for (int y = area.y; y < area.y + area.height; ++y)
        std::fill_n(pixels_ + size_t(y) * width_ + area.x, area.width, colour);
}

void BenchScene::composeMotion(uint16_t step, uint32_t* pixels) const {
    const std::vector<uint32_t>& grain = grain_[step % grain_.size()];
    int wide = width_ + period_;
    // At 1920 wide, step 43 uses picture 1 at offset 258 % 256 = 2. The offset stays below
    // period_, so the window never reads past a row's extra width.
    int offset = (step * kMotionSpeed * width_ / 1920) % period_;
    for (int y = 0; y < height_; ++y)
        std::memcpy(pixels + size_t(y) * width_, grain.data() + size_t(y) * wide + offset, size_t(width_) * 4);
    stamp_.paint(pixels, width_, step);
}

void BenchScene::show(const Area& area) {
    xcb_shm_put_image(connection_, window_, gc_, uint16_t(width_), uint16_t(height_), uint16_t(area.x),
                      uint16_t(area.y), uint16_t(area.width), uint16_t(area.height), int16_t(area.x), int16_t(area.y),
                      24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    // The next motion step rewrites the whole shared picture, so the server must have read this
    // one first. Page painting shows several areas and syncs once at the end.
    if (kind_ == Kind::Motion)
        sync();
}

void BenchScene::sync() {
    // The focus itself is not used: its reply proves that the server has processed every earlier
    // request on this connection.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
