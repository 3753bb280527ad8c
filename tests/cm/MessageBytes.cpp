/*
 * Builds message bytes from an encoded header and a body computed from id and position.
 */
#include "MessageBytes.h"

#include "OrvelPdu.h"

namespace cmtest {

std::string messageBytes(std::uint32_t msgId, std::uint32_t bodyLength, std::size_t bodyBytes) {
    cm::PduBase header;
    header.version = 1;
    header.msgId = msgId;
    header.senderType = 3;
    header.bodyLength = bodyLength;
    std::string bytes(cm::kPduBaseSize, '\0');
    cm::encodeBase(reinterpret_cast<std::uint8_t*>(&bytes[0]), &header);
    // For msgId 1 the body starts 31, 38, 45; the mask keeps each value within one byte.
    for (std::size_t i = 0; i < bodyBytes; ++i)
        bytes.push_back(static_cast<char>((msgId * 31 + i * 7) & 0xFF));
    return bytes;
}

std::string wholeMessage(std::uint32_t msgId, std::uint32_t bodyLength) {
    return messageBytes(msgId, bodyLength, bodyLength);
}

}  // namespace cmtest
