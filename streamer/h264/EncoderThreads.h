// How many threads the encoder runs, from how much of the picture changes:
// one while the changes are small (typing, a scrolling panel), where slice
// threads cost more CPU and bits than the time they save; slice threads for
// full-screen motion, where one thread cannot keep the latency. A switch
// re-opens the encoder, which starts with a key frame, so the first comes
// after a second of content at the earliest, later ones at most every
// kMinSecondsBetween seconds, and only after the content has stayed on the
// other side for a while. Called from the video thread.
#pragma once

namespace streamer {

class EncoderThreads {
public:
    static constexpr int kFirstAfterSeconds = 1;
    static constexpr int kMinSecondsBetween = 3;

    // An encoder at framerate opened for the stream's start (first) or
    // re-opened, running threads of at most maxThreads.
    void reset(int framerate, int threads, int maxThreads, bool first);
    // The share (0..1) of the picture the next frame changes; returns the
    // thread count the encoder should run from this frame on.
    int follow(double changedShare);
    int current() const { return threads_; }

private:
    int threads_ = 1;
    int maxThreads_ = 1;
    int framesSinceSwitch_ = 0;
    int minFramesBetween_ = 0;
    double averageShare_ = 0;  // over the last few frames
};

}  // namespace streamer
