#include "DetectionCodec.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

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

void putLittle32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t little32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t big16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t big32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

bool isUtf8Continuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::array<uint8_t, DetectionCodec::kRequestSize> DetectionCodec::encodeRequest(uint32_t sequence)
{
    std::array<uint8_t, kRequestSize> request{};
    putLittle32(&request[0], kRequestMagic);
    putLittle32(&request[kSequenceOffset], sequence);
    return request;
}

std::optional<_ServerInfo> DetectionCodec::decodeReply(const uint8_t* data, std::size_t size, uint32_t sequence,
                                                       uint32_t senderAddress)
{
    if (size < kShortReplySize || size > kReplySize)
        return std::nullopt;
    if (little32(data) != kReplyMagic || little32(data + kSequenceOffset) != sequence)
        return std::nullopt;

    _ServerInfo info{};
    copyText(info.serial, sizeof info.serial, data + kSerialOffset, kSerialSize);
    in_addr sender{senderAddress};
    inet_ntop(AF_INET, &sender, info.ip, sizeof info.ip);
    info.port = big16(data + kPortOffset);
    copyText(info.name, sizeof info.name, data + kNameOffset, kNameSize);
    const uint32_t major = big16(data + kMajorOffset);
    const uint32_t minor = big16(data + kMinorOffset);
    const uint32_t build = big16(data + kBuildOffset);
    info.version = (major << 8 | minor) << 16 | build;
    info.mask = size == kReplySize ? big32(data + kMaskOffset) : 0;
    return info;
}

void DetectionCodec::copyText(char* field, std::size_t fieldSize, const uint8_t* source, std::size_t sourceSize)
{
    const void* terminator = std::memchr(source, 0, sourceSize);
    const std::size_t length =
        terminator ? static_cast<std::size_t>(static_cast<const uint8_t*>(terminator) - source) : sourceSize;
    std::size_t kept = length;
    if (kept > fieldSize - 1) {
        kept = fieldSize - 1;
        // A character that does not fit whole is left out whole.
        while (kept > 0 && isUtf8Continuation(source[kept]))
            --kept;
    }
    std::memcpy(field, source, kept);
    field[kept] = '\0';
}
