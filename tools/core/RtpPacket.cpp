/*
 * Checks that a datagram is an RTP packet and locates its payload between the variable-length
 * header and the padding. Nothing is copied, so the result is valid only as long as the datagram.
 */
#include "RtpPacket.h"

namespace {

constexpr std::size_t kFixedHeader = 12;
constexpr uint8_t kVersion = 2;
// RTCP packet types 200 to 204 fill the byte where RTP keeps marker and
// payload type.
constexpr uint8_t kFirstRtcpType = 200;
constexpr uint8_t kLastRtcpType = 204;

uint32_t big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

std::optional<RtpPacket> RtpPacket::parse(const uint8_t* datagram, std::size_t size) {
    if (size < kFixedHeader || datagram[0] >> 6 != kVersion)
        return std::nullopt;
    // A marker bit with payload type 72 to 76 gives the same byte, so such RTP packets are refused
    // too.
    if (datagram[1] >= kFirstRtcpType && datagram[1] <= kLastRtcpType)
        return std::nullopt;
    // The low four bits count 4-byte source entries: two make the header 20 bytes.
    std::size_t header = kFixedHeader + 4 * std::size_t(datagram[0] & 0x0F);
    if (datagram[0] & 0x10) {  // header extension: 4 bytes, then its length in words
        if (size < header + 4)
            return std::nullopt;
        header += 4 + 4 * std::size_t(datagram[header + 2] << 8 | datagram[header + 3]);
    }
    std::size_t padding = 0;
    // The last byte gives the padding's length, itself included.
    if (datagram[0] & 0x20)
        padding = datagram[size - 1];
    // Keeps the payload size below from wrapping around; an empty payload is allowed.
    if (size < header + padding)
        return std::nullopt;

    RtpPacket packet;
    packet.marker = datagram[1] & 0x80;
    packet.sequence = uint16_t(datagram[2] << 8 | datagram[3]);
    packet.timestamp = big32(datagram + 4);
    packet.ssrc = big32(datagram + 8);
    packet.payload = datagram + header;
    packet.payloadSize = size - header - padding;
    return packet;
}
