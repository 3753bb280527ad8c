// Collects the library's trace lines so tests can look for a reason.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class TraceLog {
public:
    // Installs itself as the library's trace function for its lifetime.
    TraceLog();
    ~TraceLog();

    bool contains(const std::string& text) const;
    // Waits until a line holding text has been traced; false after limit.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) const;
    std::vector<std::string> lines() const;

private:
    bool containsLocked(const std::string& text) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable traced_;
    std::vector<std::string> lines_;
};
