// Collects the engine's trace lines in the test program, which provides the
// trace function itself, so a test can check which lines came and in what
// order. Tests can put their own markers between them.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace cmtest {

struct TraceLine {
    int level;
    std::string text;
};

class TraceRecorder {
public:
    static TraceRecorder& instance();

    void record(int level, const std::string& text);
    void mark(const std::string& text);
    void clear();
    std::vector<TraceLine> lines() const;

    // Lines whose text contains part.
    int count(const std::string& part) const;
    // Index of the first line at or after from that contains part, or -1.
    int find(const std::string& part, int from = 0) const;
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout) const;
    // Writes every line to standard error, to explain a failed test.
    void print() const;

private:
    mutable std::mutex lock;
    std::vector<TraceLine> recorded;
};

} // namespace cmtest
