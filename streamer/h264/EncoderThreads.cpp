#include "h264/EncoderThreads.h"

namespace streamer {
namespace {

// The weight of each new frame in the running share: about six frames.
constexpr double kNewFrameWeight = 0.15;
// Above this share slice threads pay; below the lower one a single thread
// keeps up. Apart, so that content between them does not flip the choice.
constexpr double kMotionShare = 0.5;
constexpr double kStillShare = 0.15;

}  // namespace

void EncoderThreads::reset(int framerate, int threads, int maxThreads, bool first) {
    threads_ = threads;
    maxThreads_ = maxThreads;
    framesSinceSwitch_ = 0;
    minFramesBetween_ = framerate * (first ? kFirstAfterSeconds : kMinSecondsBetween);
}

int EncoderThreads::follow(double changedShare) {
    averageShare_ += kNewFrameWeight * (changedShare - averageShare_);
    if (++framesSinceSwitch_ < minFramesBetween_)
        return threads_;
    if (threads_ == 1 && averageShare_ > kMotionShare)
        return maxThreads_;
    if (threads_ > 1 && averageShare_ < kStillShare)
        return 1;
    return threads_;
}

}  // namespace streamer
