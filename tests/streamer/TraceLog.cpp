/*
 * Stores each line the library's trace callback delivers, under a mutex, and wakes the waiting
 * tests, which search the lines from their own threads. The callback holds this object's address,
 * so the destructor takes it out before the members go.
 */
#include "TraceLog.h"

#include "StreamerIntf.h"

TraceLog::TraceLog() {
    set_streamer_tracefun([this](unsigned int, const char* source, char* text) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::string(source) + ": " + text);
        }
        traced_.notify_all();
    });
}

TraceLog::~TraceLog() { set_streamer_tracefun(nullptr); }

bool TraceLog::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return containsLocked(text);
}

bool TraceLog::waitFor(const std::string& text, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The lines are searched before the first wait, so text traced earlier returns true at once.
    return traced_.wait_for(lock, limit, [&] { return containsLocked(text); });
}

// The caller must hold mutex_.
bool TraceLog::containsLocked(const std::string& text) const {
    for (const std::string& line : lines_)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> TraceLog::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}
