#pragma once

#include "RtpPacket.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Puts one stream's RTP packets back into sequence order and tells which are
// lost: a missing packet counts as lost once a later one has waited longer
// than the wait for it, or once the buffer is full. A new source (the sender
// opened its stream again) starts over without a loss.
class RtpReorderBuffer {
public:
    using Clock = std::chrono::steady_clock;

    struct Released {
        std::vector<uint8_t> datagram;
        bool lossBefore;  // packets just before this one are lost
    };

    RtpReorderBuffer(std::size_t capacity, Clock::duration wait);

    // packet was parsed from datagram.
    void push(std::vector<uint8_t> datagram, const RtpPacket& packet, Clock::time_point now);
    // The next packet in order, once it is due.
    std::optional<Released> pop(Clock::time_point now);
    // When the first packet held behind a gap becomes due; nothing while no
    // packet waits.
    std::optional<Clock::time_point> deadline() const;

private:
    struct Held {
        uint16_t sequence;
        Clock::time_point arrival;
        std::vector<uint8_t> datagram;
    };

    // How far sequence lies ahead of the next one due (negative: behind).
    int distance(uint16_t sequence) const { return int16_t(uint16_t(sequence - next_)); }
    void restart(const RtpPacket& packet, bool lost);

    const std::size_t capacity_;
    const Clock::duration wait_;
    std::deque<Held> held_;  // in sequence order from next_ on
    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t next_ = 0;
    bool lossPending_ = false;  // the next packet released follows a loss
};
