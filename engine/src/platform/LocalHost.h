// Facts about this computer that the engine tells receivers or derives its
// broadcasts from.
// Any thread: each call asks the system afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An IPv4 network of this computer that broadcasts reach.
struct BroadcastNetwork {
    unsigned interfaceIndex;  // the kernel's index of the interface it is on
    uint32_t broadcast;       // its own broadcast address, network byte order
};

class LocalHost {
public:
    // The computer's name as the system reports it (at most 255 bytes).
    static std::string name();
    // The IPv4 networks of every interface that is up, is no loopback and has
    // a broadcast address, in the kernel's order, each network once. Read
    // from the kernel at each call, without any name lookup; empty when there
    // is none.
    static std::vector<BroadcastNetwork> broadcastNetworks();
};

}  // namespace platform
