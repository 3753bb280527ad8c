/*
 * Holds one process-wide line under a mutex; each new failure replaces the one before.
 */
#include "MediaFailureNote.h"

#include <mutex>

namespace {

// The trace library's failure levels.
constexpr unsigned int kFailureLevel = 2;

std::mutex lock;
std::string last;

}  // namespace

void MediaFailureNote::note(unsigned int level, const char* source, const char* text) {
    // Lower numbers are graver: level 2 is kept, level 3 dropped.
    if (level > kFailureLevel || !text)
        return;
    std::lock_guard<std::mutex> guard(lock);
    last = source && *source ? std::string(source) + ": " + text : std::string(text);
}

std::string MediaFailureNote::take() {
    std::lock_guard<std::mutex> guard(lock);
    std::string taken;
    // Swapping with an empty string returns the line and forgets it in one step.
    taken.swap(last);
    return taken;
}
