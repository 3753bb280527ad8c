/*
 * Totals each frame's four stage times and keeps five separate sets of samples, whose medians are
 * written out as one line of text.
 */
#include "FrameTimes.h"

#include <cstdio>

namespace streamer {

void FrameTimes::add(int64_t grab, int64_t convert, int64_t encode, int64_t send) {
    total_.add(grab + convert + encode + send);
    grab_.add(grab);
    convert_.add(convert);
    encode_.add(encode);
    send_.add(send);
}

std::string FrameTimes::summary() const {
    auto ms = [](const LatencyStats& stats) { return stats.median() / 1000.0; };
    char text[160];
    // Each median is taken by itself, so the four stage figures need not add up to the total.
    std::snprintf(text, sizeof text,
                  "capture-to-sent median %.2f ms over %zu frames (grab %.2f, convert %.2f, encode %.2f, send %.2f ms)",
                  ms(total_), total_.count(), ms(grab_), ms(convert_), ms(encode_), ms(send_));
    return text;
}

}  // namespace streamer
