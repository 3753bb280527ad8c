#include "StreamWatch.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kAskEvery(500);

}  // namespace

StreamWatch::StreamWatch(SerializedStreamer& streamer, std::function<void()> ended)
    : streamer_(streamer), ended_(std::move(ended)), thread_(&StreamWatch::run, this) {}

StreamWatch::~StreamWatch() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        quitting_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
}

void StreamWatch::watch() {
    std::lock_guard<std::mutex> lock(lock_);
    watching_ = true;
}

void StreamWatch::unwatch() {
    std::lock_guard<std::mutex> lock(lock_);
    watching_ = false;
}

void StreamWatch::run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!quitting_) {
        wakeUp_.wait_for(lock, kAskEvery, [this] { return quitting_; });
        // Asked under the lock: an unwatch waits for the answer, so a stream
        // the engine stops after it is never taken for one that ended. The
        // answer never waits for the user, nor then does the unwatch.
        if (quitting_ || !watching_ || streamer_.runningOrWaitingForUser())
            continue;
        watching_ = false;
        lock.unlock();
        ended_();
        lock.lock();
    }
}
