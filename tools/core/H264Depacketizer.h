#pragma once

#include "RtpPacket.h"

#include <cstdint>
#include <optional>
#include <vector>

// Rebuilds H.264 pictures from RTP payloads in packetization mode 1 (RFC
// 6184: single NAL units, STAP-A, FU-A) as Annex B byte streams, and marks a
// picture damaged when packets of it are lost.
class H264Depacketizer {
public:
    struct Picture {
        std::vector<uint8_t> bytes;  // Annex B
        uint32_t timestamp = 0;
        bool key = false;      // holds an IDR slice
        bool damaged = false;  // packets of it are lost
    };

    // Takes the packets in sequence order; lossBefore says that the ones
    // just before this one are lost. Returns the pictures this packet
    // completed: one whose last packet it is, and before that one whose
    // last packet never came.
    std::vector<Picture> push(const RtpPacket& packet, bool lossBefore);

private:
    void append(const uint8_t* payload, std::size_t size);
    void appendUnit(const uint8_t* unit, std::size_t size);
    void appendFragment(const uint8_t* payload, std::size_t size);

    std::optional<Picture> current_;
    bool inFragmentedUnit_ = false;  // an FU-A unit started and has not ended
};
