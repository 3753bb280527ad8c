// Receiver discovery: the UDP socket, the sweeps of detection requests and
// the thread that turns replies into onServerDetected callbacks. Discovery
// runs from construction until stop(); a failed send does not end it, so the
// next sweep works again once the network is back.
#pragma once

#include "StewardIntf.h"
#include "platform/DiscoverySocket.h"

#include <atomic>
#include <cstdint>
#include <thread>

class ServerDetector {
public:
    static constexpr uint16_t kFirstLocalPort = 8090;

    // Binds the socket and starts the receive thread; on failure the detector
    // stays without discovery and every sweep fails with a socket error.
    explicit ServerDetector(StewardNotify* notify);
    ~ServerDetector();  // stops and joins the receive thread
    ServerDetector(const ServerDetector&) = delete;
    ServerDetector& operator=(const ServerDetector&) = delete;

    // Broadcasts a request with a new sequence number on every network of
    // this computer, as it is at the time of the call. Returns 0 when any
    // request went out, else the first socket error.
    int startSweep();
    int detect(const _ServerInfo* host);
    int stop();

    uint16_t localPort() const { return socket_.localPort(); }

private:
    int sendRequest(uint32_t address, uint32_t sequence, unsigned interfaceIndex);
    int receiveLoop();
    void report(const uint8_t* reply, std::size_t size, uint32_t sender);

    StewardNotify* notify_;
    platform::DiscoverySocket socket_;
    // Written by the sweeping thread, read by the receive thread; a reply that
    // arrives after the next sweep began carries the old number and is dropped.
    // Starts at a random number, so that a host that cannot see the requests
    // cannot guess the number a reply must echo.
    std::atomic<uint32_t> sequence_;
    std::thread receiveThread_;
};
