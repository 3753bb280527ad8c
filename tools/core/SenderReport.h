#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The timing of an RTCP sender report (RFC 3550, 6.4.1): the sender's wall
// clock (NTP format) at the moment its stream's RTP clock read rtpTimestamp.
// With it a receiver puts a stream's RTP times on the sender's wall clock,
// which all streams of one sender share. Any thread.
struct SenderReport {
    uint32_t ssrc = 0;
    uint64_t ntp = 0;  // seconds since 1900 in the upper 32 bits, the fraction below
    uint32_t rtpTimestamp = 0;

    // The sender report in a compound RTCP datagram (the other packets, such
    // as SDES or BYE, are passed over); nothing when it holds none or is
    // malformed.
    static std::optional<SenderReport> find(const uint8_t* datagram, std::size_t size);

    // The sender's wall clock, in microseconds since 1970, when its RTP
    // clock (ticking clockRate times a second) read rtp. Times up to half
    // the RTP clock's range before or after the report map correctly.
    int64_t senderMicrosAt(uint32_t rtp, int clockRate) const;
};
