/*
 * Asks the system for the host name and the interface list, and reduces that list to distinct IPv4
 * broadcast networks; a failed system call yields an empty result.
 */
#include "LocalHost.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

// An entry may carry no address at all, so each pointer is checked before its family is read.
bool reachesBroadcasts(const ifaddrs& entry) {
    const unsigned flags = entry.ifa_flags;
    return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == AF_INET && (flags & IFF_UP) &&
           !(flags & IFF_LOOPBACK) && (flags & IFF_BROADCAST) && entry.ifa_broadaddr != nullptr &&
           entry.ifa_broadaddr->sa_family == AF_INET;
}

}  // namespace

std::string LocalHost::name() {
    // The last byte is never handed to gethostname, so a name cut short still ends in a null.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

std::vector<BroadcastNetwork> LocalHost::broadcastNetworks() {
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0)
        return {};
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);

    std::vector<BroadcastNetwork> networks;
    for (const ifaddrs* entry = found; entry != nullptr; entry = entry->ifa_next) {
        if (!reachesBroadcasts(*entry))
            continue;
        const BroadcastNetwork network{if_nametoindex(entry->ifa_name),
                                       reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr};
        // Two addresses in one subnet share its broadcast address.
        const bool known = std::any_of(networks.begin(), networks.end(), [&](const BroadcastNetwork& other) {
            return other.interfaceIndex == network.interfaceIndex && other.broadcast == network.broadcast;
        });
        // if_nametoindex gives 0 when the interface has gone since the list was read; to
        // DiscoverySocket::sendTo a 0 would leave the choice to the routing table.
        if (network.interfaceIndex != 0 && !known)
            networks.push_back(network);
    }
    return networks;
}

}  // namespace platform
