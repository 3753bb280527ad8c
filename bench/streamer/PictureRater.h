// Rates decoded pictures against the scene on a thread of its own, so that
// the watcher's receive loop goes on decoding meanwhile: against a 3840x2160
// screen one rating takes longer than a frame interval, and on the receive
// thread it delayed the next pictures and inflated their latency.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PictureQuality.h"

struct AVFrame;

class PictureRater {
public:
    // The screen showing a step; false when it is no longer known.
    using Content = std::function<bool(uint16_t step, std::vector<uint32_t>& pixels)>;

    PictureRater(Content content, int width, int height);
    ~PictureRater();
    PictureRater(const PictureRater&) = delete;
    PictureRater& operator=(const PictureRater&) = delete;

    // Adds the PSNR-Y of picture, which shows step, to ratings, later; keeps
    // a reference to the picture until then.
    void rate(const AVFrame* picture, uint16_t step, std::vector<double>& ratings);
    // Returns once every rating asked for is in.
    void finish();

private:
    struct Job {
        AVFrame* picture;
        uint16_t step;
        std::vector<double>* ratings;
    };
    void run();

    Content content_;
    int width_, height_;
    PictureQuality quality_;
    std::vector<uint32_t> pixels_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool finishing_ = false;
    std::thread thread_;
};
