/*
 * Builds a detection request and checks and unpacks the reply to it. The sequence number ties the
 * two together: decodeReply accepts only a reply that repeats the number given to encodeRequest.
 * Magic and sequence travel little-endian, while the port, version parts and mask are big-endian.
 */
#include "DetectionCodec.h"

#include "Utf8Text.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

namespace {

// Stored low byte first, so the request starts with the bytes FF FE FD FC.
constexpr uint32_t kRequestMagic = 0xFCFDFEFF;
constexpr uint32_t kReplyMagic = 0x01EFCDAB;

constexpr std::size_t kSequenceOffset = 8;
constexpr std::size_t kSerialOffset = 12;
constexpr std::size_t kSerialSize = 64;
constexpr std::size_t kNameOffset = 76;
constexpr std::size_t kNameSize = 296;
constexpr std::size_t kPortOffset = 372;
constexpr std::size_t kMajorOffset = 374;
constexpr std::size_t kMinorOffset = 376;
constexpr std::size_t kBuildOffset = 378;
constexpr std::size_t kMaskOffset = 380;

void putLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t little32(const uint8_t* at) {
    // Widening before the shift matters: a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t big16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

uint32_t big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// The NUL-terminated text found in source[0..size), or all of it without a terminator.
std::string_view textIn(const uint8_t* source, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(source);
    return std::string_view(text, strnlen(text, size));
}

}  // namespace

std::array<uint8_t, DetectionCodec::kRequestSize> DetectionCodec::encodeRequest(uint32_t sequence) {
    std::array<uint8_t, kRequestSize> request{};
    putLittle32(&request[0], kRequestMagic);
    putLittle32(&request[kSequenceOffset], sequence);
    return request;
}

std::optional<_ServerInfo> DetectionCodec::decodeReply(const uint8_t* data, std::size_t size, uint32_t sequence,
                                                       uint32_t senderAddress) {
    // Has to come first, as the reads below use fixed offsets without further checks.
    if (size < kShortReplySize || size > kReplySize)
        return std::nullopt;
    if (little32(data) != kReplyMagic || little32(data + kSequenceOffset) != sequence)
        return std::nullopt;

    _ServerInfo info{};
    Utf8Text::copyToField(info.serial, textIn(data + kSerialOffset, kSerialSize));
    // The address is that of the sender, in network byte order, not a field of the reply.
    in_addr sender{senderAddress};
    inet_ntop(AF_INET, &sender, info.ip, sizeof info.ip);
    info.port = big16(data + kPortOffset);
    Utf8Text::copyToField(info.name, textIn(data + kNameOffset, kNameSize));
    const uint32_t major = big16(data + kMajorOffset);
    const uint32_t minor = big16(data + kMinorOffset);
    const uint32_t build = big16(data + kBuildOffset);
    // Version 2.3 build 260 becomes 0x02030104.
    info.version = (major << 8 | minor) << 16 | build;
    // Only a full-size reply has its mask read; shorter ones report 0.
    info.mask = size == kReplySize ? big32(data + kMaskOffset) : 0;
    return info;
}
