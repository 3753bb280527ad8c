/*
 * Lets a test run work on a reactor thread and wait for it, or poll for a condition, both with a
 * time limit.
 */
#include "IoThreadRunner.h"

#include "ReactorThread.h"
#include "ThreadProxy.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace cmtest {

bool runOnThread(cm::ReactorThread& thread, const std::function<void()>& work) {
    // Posting and then waiting on the same thread would block the very work being waited for.
    if (thread.isCurrentThread()) {
        work();
        return true;
    }
    // Shared with the posted work, so the promise still exists if that runs after the wait has
    // timed out.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    cm::ThreadProxy(&thread).post([work, done]() {
        work();
        done->set_value();
    });
    return finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace cmtest
