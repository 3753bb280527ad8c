/*
 * Reads datagrams from a bound UDP socket and picks RTP header fields and H.264 NAL unit types out
 * of the raw bytes. The receive method does the waiting and parsing, and drain calls it with no
 * wait to throw away queued datagrams. The payload is read as H.264 whatever its payload type, so
 * nalTypes means something only for video packets.
 */
#include "RtpProbe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace {

constexpr int kFuA = 28;
constexpr int kStapA = 24;

std::vector<int> h264NalTypes(const uint8_t* payload, size_t size) {
    if (size < 1)
        return {};
    int type = payload[0] & 0x1F;
    // The second byte of an FU-A payload carries the start bit 0x80 and the real type. Later
    // fragments give an empty list, so a split NAL unit counts once.
    if (type == kFuA)
        return size >= 2 && (payload[1] & 0x80) ? std::vector<int>{payload[1] & 0x1F} : std::vector<int>{};
    if (type != kStapA)
        return {type};
    std::vector<int> types;
    // Each unit follows a two-byte big-endian length. In 18 00 02 67 42 00 01 68, at goes 1, 5, 8
    // and the types are 7 and 8.
    for (size_t at = 1; at + 2 < size;) {
        size_t length = size_t(payload[at]) << 8 | payload[at + 1];
        types.push_back(payload[at + 2] & 0x1F);
        at += 2 + length;
    }
    return types;
}

}  // namespace

RtpProbe::RtpProbe(uint16_t port) {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

RtpProbe::~RtpProbe() { close(socket_); }

void RtpProbe::drain() {
    RtpPacket packet;
    while (receive(packet, 0)) {
    }
}

bool RtpProbe::receive(RtpPacket& packet, int timeoutMs) {
    pollfd readable{socket_, POLLIN, 0};
    if (poll(&readable, 1, timeoutMs) <= 0)
        return false;
    uint8_t buffer[65536];
    ssize_t size = recv(socket_, buffer, sizeof buffer, 0);
    if (size < 12)
        return false;
    packet.size = size_t(size);
    // RTCP shares the port: its packet types 200..204 read as 72..76 here.
    if (buffer[1] >= 200 && buffer[1] <= 204) {
        packet.payloadType = -1;
        return true;
    }
    packet.payloadType = buffer[1] & 0x7F;
    packet.marker = buffer[1] & 0x80;
    packet.timestamp = uint32_t(buffer[4]) << 24 | uint32_t(buffer[5]) << 16 | uint32_t(buffer[6]) << 8 | buffer[7];
    // The low four bits count the four-byte CSRC entries after the fixed header: two entries put
    // the payload at byte 20.
    size_t header = 12 + 4 * (buffer[0] & 0x0F);
    if (size_t(size) > header) {
        packet.nalTypes = h264NalTypes(buffer + header, size - header);
        packet.payload.assign(buffer + header, buffer + size);
    }
    return true;
}

size_t frameCount(const std::vector<RtpPacket>& packets) {
    std::set<uint32_t> timestamps;
    for (const RtpPacket& packet : packets)
        timestamps.insert(packet.timestamp);
    return timestamps.size();
}
