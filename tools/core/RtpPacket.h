#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The fields of one RTP packet (RFC 3550) that reception needs, with the
// payload pointing into the datagram it was parsed from.
struct RtpPacket {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    bool marker = false;
    const uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;

    // Nothing for a datagram that is no RTP packet, among them the RTCP
    // packets that share the port (RFC 5761).
    static std::optional<RtpPacket> parse(const uint8_t* datagram, std::size_t size);
};
