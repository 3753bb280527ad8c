// Facts about this computer that the engine tells receivers or derives its
// broadcasts from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class LocalHost {
public:
    // The computer's name as the system reports it (at most 255 bytes).
    static std::string name();
    // The IPv4 addresses the host name resolves to, in the resolver's order,
    // in network byte order; empty when the name does not resolve.
    static std::vector<uint32_t> ipv4Addresses();
};

}  // namespace platform
