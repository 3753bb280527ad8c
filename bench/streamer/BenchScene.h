// Scripted screen content for the benchmark, painted over the whole X screen
// through a shared-memory picture that is also the known content decoded
// pictures are compared against:
//   office  a document being typed, one character a step, and a panel that
//           scrolls by a line every third step: small changes;
//   motion  a moving gradient with fresh grain every step: the whole screen
//           changes;
//   still   the office page, never changed.
// Every step carries its number as a FrameStamp.
#pragma once

#include "FrameStamp.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

class BenchScene {
public:
    enum class Kind { Office, Motion, Still };
    static bool parse(const std::string& name, Kind& kind);

    explicit BenchScene(Kind kind);
    ~BenchScene();
    BenchScene(const BenchScene&) = delete;
    BenchScene& operator=(const BenchScene&) = delete;

    bool valid() const { return pixels_ != nullptr; }
    Kind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const FrameStamp& stamp() const { return stamp_; }
    // The number of the step on screen now.
    uint16_t step() const { return step_; }

    // Paints the next step and returns once the server shows it.
    void paintNext();
    // The screen's BGRx content at step (the current one; motion: any).
    bool content(uint16_t step, std::vector<uint32_t>& pixels) const;

private:
    struct Area {
        int x, y, width, height;
    };

    void paintPage();
    void typeCharacter();
    void scrollPanel();
    void glyph(int x, int y, uint32_t seed);
    void fill(const Area& area, uint32_t colour);
    void composeMotion(uint16_t step, uint32_t* pixels) const;
    void show(const Area& area);
    void sync();

    Kind kind_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_shm_seg_t segment_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint32_t* pixels_ = nullptr;
    FrameStamp stamp_{1920};
    uint16_t step_ = 0;

    // office
    int unit_ = 1;  // one glyph cell's width; the height is twice that
    Area document_{}, panel_{};
    int cursorX_ = 0, cursorY_ = 0;
    // motion: pictures of grain over a gradient, wider than the screen by the
    // gradient's period so that a moving window over them repeats seamlessly
    std::vector<std::vector<uint32_t>> grain_;
    int period_ = 256;
};
