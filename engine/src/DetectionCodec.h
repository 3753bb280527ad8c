// The two datagrams of receiver discovery, byte for byte. Magic and sequence
// number travel little-endian; port, version and mask big-endian.
// Plain functions: the sweeping thread encodes, the discovery receive
// thread decodes.
#pragma once

#include "StewardIntf.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class DetectionCodec {
public:
    static constexpr uint16_t kReceiverPort = 8089;
    static constexpr std::size_t kRequestSize = 80;
    static constexpr std::size_t kShortReplySize = 380;  // without the mask
    static constexpr std::size_t kReplySize = 384;

    static std::array<uint8_t, kRequestSize> encodeRequest(uint32_t sequence);

    // The record a reply describes, or nothing for a datagram that is too
    // short, carries another magic or answers another sweep. The ip field is
    // the sender's address, never the payload's.
    static std::optional<_ServerInfo> decodeReply(const uint8_t* data, std::size_t size, uint32_t sequence,
                                                  uint32_t senderAddress);
};
