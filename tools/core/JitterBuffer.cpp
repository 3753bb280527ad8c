/*
 * Queues pictures by due times that never fall along the queue: push enforces this, and current
 * relies on it to stop at the first picture not yet due.
 */
#include "JitterBuffer.h"

#include <algorithm>

void JitterBuffer::push(Picture picture, int64_t mediaMicros, int64_t dueMicros, int64_t nowMicros) {
    // The front picture is superseded once its successor is due; the newest due one stays for
    // current.
    while (held_.size() >= 2 && held_[1].due <= nowMicros) {
        held_.pop_front();
        ++skipped_;
    }
    if (newestMedia_ && mediaMicros <= *newestMedia_) {
        // With the newest at 5000000, a picture at 4500000 is dropped, while one at 4000000 counts
        // as a restart and clears the queue.
        if (*newestMedia_ - mediaMicros < kRestartMicros) {
            ++dropped_;
            return;
        }
        held_.clear();
    }
    newestMedia_ = mediaMicros;
    // A later picture never shows before an earlier one, even when the
    // delay shrank in between.
    if (!held_.empty())
        dueMicros = std::max(dueMicros, held_.back().due);
    held_.push_back({std::move(picture), mediaMicros, dueMicros});
}

JitterBuffer::Picture JitterBuffer::current(int64_t nowMicros, uint64_t* serial) {
    bool changed = false;
    while (!held_.empty() && held_.front().due <= nowMicros) {
        // Three due pictures add 2 to the skipped count and 1 to the serial.
        if (changed)
            ++skipped_;
        shown_ = std::move(held_.front().picture);
        held_.pop_front();
        changed = true;
    }
    if (changed)
        ++serial_;
    if (serial)
        *serial = serial_;
    return shown_;
}

std::optional<int64_t> JitterBuffer::nextDue() const {
    if (held_.empty())
        return std::nullopt;
    return held_.front().due;
}
