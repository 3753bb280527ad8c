// Listens on a UDP port and takes RTP packets apart, to check what the
// library puts on the wire.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

struct RtpPacket {
    int payloadType = 0;
    bool marker = false;
    uint32_t timestamp = 0;
    size_t size = 0;
    // H.264: the NAL unit types the packet carries (FU-A: only at its start).
    std::vector<int> nalTypes;
    std::vector<uint8_t> payload;
};

class RtpProbe {
public:
    explicit RtpProbe(uint16_t port);
    ~RtpProbe();

    // Collects until the time is up or the predicate (given each packet) says
    // enough; sender reports are left out.
    template <typename Done>
    std::vector<RtpPacket> collect(std::chrono::milliseconds limit, Done done);
    std::vector<RtpPacket> collect(std::chrono::milliseconds limit) {
        return collect(limit, [](const RtpPacket&) { return false; });
    }
    void drain();
    // The next datagram; payloadType -1 for a sender report.
    bool receive(RtpPacket& packet, int timeoutMs);

private:
    int socket_ = -1;
};

template <typename Done>
std::vector<RtpPacket> RtpProbe::collect(std::chrono::milliseconds limit, Done done) {
    std::vector<RtpPacket> packets;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        RtpPacket packet;
        if (left.count() <= 0 || !receive(packet, static_cast<int>(left.count())))
            return packets;
        if (packet.payloadType < 0)
            continue;
        packets.push_back(packet);
        if (done(packets.back()))
            return packets;
    }
}

// Distinct RTP timestamps, i.e. video frames, among the packets.
size_t frameCount(const std::vector<RtpPacket>& packets);
