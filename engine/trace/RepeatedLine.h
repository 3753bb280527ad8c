// A trace line that the network can repeat at will (a datagram too long, a
// key-frame request, a message that does not decode): the first occurrence
// is written as it is, later ones are counted, and at most one per interval
// is written again, telling how many were left out, so that a flood cannot
// push the rest of the history out of the rotated log. Any thread.
#pragma once

#include <chrono>
#include <mutex>

class RepeatedLine {
public:
    using Clock = std::chrono::steady_clock::time_point (*)();
    static constexpr std::chrono::seconds kInterval{10};

    explicit RepeatedLine(std::chrono::steady_clock::duration interval = kInterval,
                          Clock clock = &std::chrono::steady_clock::now);

    // Whether this occurrence is written; if so, leftOut is how many were
    // not since the last one that was.
    bool admit(unsigned long& leftOut);

private:
    const std::chrono::steady_clock::duration interval_;
    const Clock clock_;
    std::mutex lock_;
    bool written_ = false;
    std::chrono::steady_clock::time_point lastWritten_;
    unsigned long leftOut_ = 0;
};
