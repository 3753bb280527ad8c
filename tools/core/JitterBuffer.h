#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

// Holds a call's decoded pictures until they are due (the playout clock
// decides when) and gives the one to show at a time. Pictures are shown in
// the order of their media time, never out of it: one older than a picture
// already held or shown is dropped. A picture that comes late is shown at
// once, since it is still the newest the sender made; when several are due,
// only the newest is shown. A stream that stops keeps its last picture.
// Not thread-safe: the media receiver guards it.
class JitterBuffer {
public:
    using Picture = std::shared_ptr<const AVFrame>;

    // A media time this far behind the newest is a sender that started over:
    // its pictures are taken from then on.
    static constexpr int64_t kRestartMicros = 1000000;

    // now: the local time; pictures no one looked at while they were due
    // (the call is not on screen) are passed over then, so that they do not
    // pile up.
    void push(Picture picture, int64_t mediaMicros, int64_t dueMicros, int64_t nowMicros);
    // The picture to show at local time now, or null before the first is
    // due; serial counts the pictures shown so far.
    Picture current(int64_t nowMicros, uint64_t* serial = nullptr);
    // When the next held picture is due; nothing while none is held.
    std::optional<int64_t> nextDue() const;

    uint64_t dropped() const { return dropped_; }  // out of order
    uint64_t skipped() const { return skipped_; }  // due, but a newer was due too
    std::size_t held() const { return held_.size(); }

private:
    struct Held {
        Picture picture;
        int64_t media;
        int64_t due;
    };

    std::deque<Held> held_;  // in media order
    std::optional<int64_t> newestMedia_;
    Picture shown_;
    uint64_t serial_ = 0;
    uint64_t dropped_ = 0;
    uint64_t skipped_ = 0;
};
