// Whole signalling messages as bytes on the stream, for feeding the session
// transport.
#pragma once

#include <cstdint>
#include <string>

namespace cmtest {

// A header with msgId and the given bodyLength, then bodyBytes body bytes
// (fewer than bodyLength for a message that claims more than it carries).
std::string messageBytes(std::uint32_t msgId, std::uint32_t bodyLength, std::size_t bodyBytes);

// A whole message: header and bodyLength body bytes that depend on msgId.
std::string wholeMessage(std::uint32_t msgId, std::uint32_t bodyLength);

}  // namespace cmtest
