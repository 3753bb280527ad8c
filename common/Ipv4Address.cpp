#include "Ipv4Address.h"

#include <arpa/inet.h>

#include <cstring>

std::optional<uint32_t> Ipv4Address::parse(std::string_view text) {
    // inet_pton reads exactly the dotted-decimal form, but from a terminated
    // string: a text with a NUL inside or too long for the form is refused
    // before it could be read only in part.
    char terminated[INET_ADDRSTRLEN] = {};
    if (text.size() >= sizeof terminated || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::memcpy(terminated, text.data(), text.size());
    in_addr address{};
    if (inet_pton(AF_INET, terminated, &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}
