/*
 * Turns each fault into a short nftables script and pipes it to nft through the on-host helper.
 * The first fault creates the table with its two chains, and later ones append rules, so faults
 * add up until clear() deletes the table with everything in it.
 */
#include "HostFault.h"

#include <cstdio>

namespace {

const char kTable[] = "inet tavi_fault";

}  // namespace

HostFault::HostFault(int host) : host_(host) {}

HostFault::~HostFault() { clear(); }

bool HostFault::nft(const std::string& script) {
    const std::string command = std::string(TAVI_TEST_SUPPORT_DIR "/on-host ") + std::to_string(host_) + " nft -f -";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    // Going through stdin keeps the script's braces and semicolons away from the shell.
    std::fputs(script.c_str(), pipe);
    return pclose(pipe) == 0;
}

// A failed attempt leaves table_ false, so the next fault tries again.
bool HostFault::ensureTable() {
    if (!table_)
        table_ = nft(std::string("add table ") + kTable + "\n" + "add chain " + kTable +
                     " in { type filter hook input priority 0; policy accept; }\n" + "add chain " + kTable +
                     " out { type filter hook output priority 0; policy accept; }\n");
    return table_;
}

bool HostFault::dropUdpPercent(int percent) {
    // The generator yields 0 to 99: with percent 5, the values 0 to 4 drop the datagram.
    return ensureTable() && nft(std::string("add rule ") + kTable + " in meta l4proto udp numgen random mod 100 < " +
                                std::to_string(percent) + " drop\n");
}

bool HostFault::cutTcpPort(int port) {
    const std::string p = std::to_string(port);
    return ensureTable() && nft(std::string("add rule ") + kTable + " in tcp dport " + p + " drop\n" + "add rule " +
                                kTable + " out tcp sport " + p + " drop\n");
}

bool HostFault::cutTcpConnection(int port, int peerPort) {
    const std::string p = std::to_string(port);
    const std::string q = std::to_string(peerPort);
    return ensureTable() &&
           nft(std::string("add rule ") + kTable + " in tcp dport " + p + " tcp sport " + q + " drop\n" + "add rule " +
               kTable + " out tcp sport " + p + " tcp dport " + q + " drop\n");
}

bool HostFault::resetTcpPort(int port) {
    return ensureTable() && nft(std::string("add rule ") + kTable + " in tcp dport " + std::to_string(port) +
                                " reject with tcp reset\n");
}

bool HostFault::clear() {
    if (!table_)
        return true;
    // If the deletion fails, table_ stays true and a later clear(), at the latest the
    // destructor's, tries again.
    table_ = !nft(std::string("delete table ") + kTable + "\n");
    return !table_;
}
