/*
 * Queues pictures under a mutex and rates them in order on one worker thread. Results go into the
 * caller's vector without a lock, so it must outlive the job and be read only after finish().
 */
#include "PictureRater.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

PictureRater::PictureRater(Content content, int width, int height)
    : content_(std::move(content)), width_(width), height_(height), thread_([this] { run(); }) {}

// The thread takes every job before it ends.
PictureRater::~PictureRater() { finish(); }

void PictureRater::rate(const AVFrame* picture, uint16_t step, std::vector<double>& ratings) {
    AVFrame* reference = av_frame_clone(picture);
    if (!reference)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({reference, step, &ratings});
    changed_.notify_one();
}

void PictureRater::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        changed_.notify_one();
    }
    // The destructor calls this again after an explicit finish(), when the thread is already
    // joined.
    if (thread_.joinable())
        thread_.join();
}

void PictureRater::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
        // Woken with an empty queue means finishing, so queued jobs are done first.
        if (jobs_.empty())
            return;
        Job job = jobs_.front();
        jobs_.pop_front();
        // Rating without the lock lets rate() queue more meanwhile.
        lock.unlock();
        if (content_(job.step, pixels_))
            job.ratings->push_back(quality_.psnr(pixels_, width_, height_, job.picture));
        av_frame_free(&job.picture);
        lock.lock();
    }
}
