/*
 * Raises a flag for the thread that will take it, then calls the wake function under a lock.
 */
#include "KeyFrameRequest.h"

namespace streamer {

void KeyFrameRequest::request() {
    // Set before the wake, so the woken thread finds the request waiting.
    requested_ = true;
    std::lock_guard<std::mutex> lock(wakeMutex_);
    if (wake_)
        wake_();
}

void KeyFrameRequest::wakeOnRequest(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wake_ = std::move(wake);
}

}  // namespace streamer
