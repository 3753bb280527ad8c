// Collects the engine's trace lines in the test program, which provides the
// trace function itself, so a test can check which lines came and in what
// order. Tests can put their own markers between them.
#pragma once

#include <atomic>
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

    // While one lives, trace lines are neither formatted nor kept: for loops
    // that run the same code paths many thousand times and check other
    // things, where formatting the lines would cost more than the code under
    // test (several times more under the sanitizers).
    class Silence {
    public:
        Silence() { instance().silenced = true; }
        ~Silence() { instance().silenced = false; }
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;
    };
    bool isSilenced() const { return silenced; }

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
    std::atomic<bool> silenced{false};
    mutable std::mutex lock;
    std::vector<TraceLine> recorded;
};

}  // namespace cmtest
