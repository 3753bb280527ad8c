// Runs test code on the IO thread and waits for it, the way the engine's
// own work reaches that thread.
#pragma once

#include <functional>

namespace cm {
class ReactorThread;
}

namespace cmtest {

// False when the thread did not take the work or it did not finish within
// a generous time.
bool runOnThread(cm::ReactorThread& thread, const std::function<void()>& work);

// Polls until condition holds or the time is up; returns the last result.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace cmtest
