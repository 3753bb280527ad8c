/*
 * Counts refusals under a lock: with a 10 s interval, calls at 0, 3 and 10 s are written, refused,
 * and written with leftOut 1.
 */
#include "RepeatedLine.h"

RepeatedLine::RepeatedLine(std::chrono::steady_clock::duration interval, Clock clock)
    : interval_(interval), clock_(clock) {}

bool RepeatedLine::admit(unsigned long& leftOut) {
    const auto now = clock_();
    std::lock_guard<std::mutex> lock(lock_);
    if (written_ && now - lastWritten_ < interval_) {
        ++leftOut_;
        return false;
    }
    leftOut = leftOut_;
    leftOut_ = 0;
    written_ = true;
    lastWritten_ = now;
    return true;
}
