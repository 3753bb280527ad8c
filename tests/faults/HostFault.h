// Network faults on one emulated host of the test's namespace, as nftables
// rules in a table of their own: random loss of incoming UDP (the RTP
// streams), a cut of the signalling connection in both directions, and a
// break of it that the host answers with resets.
#pragma once

#include <string>

class HostFault {
public:
    explicit HostFault(int host);
    ~HostFault();  // lifts every fault
    HostFault(const HostFault&) = delete;
    HostFault& operator=(const HostFault&) = delete;

    bool dropUdpPercent(int percent);
    bool cutTcpPort(int port);
    // Cuts only the connection between the host's port and a peer's port:
    // that peer vanishes, the others go on.
    bool cutTcpConnection(int port, int peerPort);
    // What reaches the port is answered with a reset: the connection on it
    // breaks at the sender's next segment, and new ones are refused.
    bool resetTcpPort(int port);
    bool clear();

private:
    bool nft(const std::string& script);
    bool ensureTable();

    int host_;
    bool table_ = false;
};
