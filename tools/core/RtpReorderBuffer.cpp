/*
 * Holds packets sorted by their distance from next_, the sequence number due. push() files or
 * drops a packet; pop() releases one at a time, so the caller repeats it until it returns nothing.
 */
#include "RtpReorderBuffer.h"

#include <algorithm>

namespace {

// A jump further than this is no reordering: the stream lost track (RFC 3550
// calls it a dropout) and starts over from the packet that came.
constexpr int kMaxJump = 3000;

}  // namespace

RtpReorderBuffer::RtpReorderBuffer(std::size_t capacity, Clock::duration wait) : capacity_(capacity), wait_(wait) {}

void RtpReorderBuffer::push(std::vector<uint8_t> datagram, const RtpPacket& packet, Clock::time_point now) {
    if (!started_ || packet.ssrc != ssrc_)
        restart(packet, false);
    // Wraps with the 16-bit numbers: with 65534 due, 2 is 4 ahead.
    const int ahead = distance(packet.sequence);
    if (ahead > kMaxJump || ahead < -kMaxJump)
        restart(packet, true);
    else if (ahead < 0)
        return;  // counted as lost already, or a copy of one released
    // The distance is taken anew, because a restart has moved next_.
    const auto place = std::lower_bound(held_.begin(), held_.end(), distance(packet.sequence),
                                        [this](const Held& held, int d) { return distance(held.sequence) < d; });
    if (place != held_.end() && place->sequence == packet.sequence)
        return;  // a copy
    held_.insert(place, Held{packet.sequence, now, std::move(datagram)});
}

std::optional<RtpReorderBuffer::Released> RtpReorderBuffer::pop(Clock::time_point now) {
    if (held_.empty())
        return std::nullopt;
    const bool inOrder = held_.front().sequence == next_;
    // A gap is given up when the buffer is full or the longest-held packet has waited long enough;
    // then the front packet goes out marked as following a loss.
    if (!inOrder && held_.size() < capacity_ && now < *deadline())
        return std::nullopt;
    Released released{std::move(held_.front().datagram), lossPending_ || !inOrder};
    lossPending_ = false;
    next_ = uint16_t(held_.front().sequence + 1);
    held_.pop_front();
    return released;
}

std::optional<RtpReorderBuffer::Clock::time_point> RtpReorderBuffer::deadline() const {
    if (held_.empty())
        return std::nullopt;
    // Sequence order is not arrival order, so the front packet need not be the oldest.
    const auto oldest = std::min_element(held_.begin(), held_.end(),
                                         [](const Held& a, const Held& b) { return a.arrival < b.arrival; });
    return oldest->arrival + wait_;
}

void RtpReorderBuffer::restart(const RtpPacket& packet, bool lost) {
    // Packets still held from before the restart are discarded.
    held_.clear();
    started_ = true;
    ssrc_ = packet.ssrc;
    next_ = packet.sequence;
    lossPending_ = lost;
}
