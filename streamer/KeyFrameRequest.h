// The receiver's ask for a key frame: made on the engine's IO thread (or any
// other), taken by the video thread, which it wakes at once so that a
// change-driven stream on a still screen need not look for it on a timer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace streamer {

class KeyFrameRequest {
public:
    // Any thread.
    void request();
    // True once a request is waiting (video thread).
    bool pending() const { return requested_; }
    // True when a request was waiting, which is then taken (video thread).
    bool take() { return requested_.exchange(false); }
    // Has wake called on every request from now on; an empty function stops
    // it, and once this returns no earlier wake is still running.
    void wakeOnRequest(std::function<void()> wake);

private:
    std::atomic<bool> requested_{false};
    std::mutex wakeMutex_;
    std::function<void()> wake_;
};

}  // namespace streamer
