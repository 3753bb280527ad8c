// Collects the library's trace lines so tests can look for a reason.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class TraceLog {
public:
    // Installs itself as the library's trace function for its lifetime.
    TraceLog();
    ~TraceLog();

    bool contains(const std::string& text) const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
