// The UDP socket of receiver discovery: bound to the first free port from a
// base port up, broadcast enabled, with a receive that a stop() from another
// thread ends at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

class DiscoverySocket {
public:
    struct Received {
        enum Kind { Datagram, TooLong, ConnectionReset, Failed } kind;
        std::size_t size;      // Datagram: bytes in the buffer
        uint32_t fromAddress;  // Datagram: sender, network byte order
        int error;             // Failed: the errno value
    };

    DiscoverySocket() = default;
    ~DiscoverySocket();
    DiscoverySocket(const DiscoverySocket&) = delete;
    DiscoverySocket& operator=(const DiscoverySocket&) = delete;

    // Creates the socket and binds it to the wildcard address on basePort, or
    // the next port up while a port is in use. Returns 0 or the errno value.
    int open(uint16_t basePort);
    bool isOpen() const;
    uint16_t localPort() const { return localPort_; }

    // Returns 0 or the errno value (kErrorNotSocket once closed). With an
    // interface index the datagram leaves through that interface whatever the
    // routing table says, which a limited broadcast needs on a network
    // without a default route; 0 leaves the choice to the routing table.
    int sendTo(uint32_t address, uint16_t port, const void* data, std::size_t size, unsigned interfaceIndex = 0);

    // Waits for one datagram of at most capacity bytes. Only one thread
    // receives at a time.
    Received receive(void* buffer, std::size_t capacity);
    // Waits up to milliseconds; returns early, false, once stop() was called.
    bool pause(int milliseconds);

    // Ends a receive that is waiting or about to wait (it fails with
    // kErrorShutdown) and refuses further sends. Safe from any thread.
    void stop();
    // Only the receiving thread, or any thread once none receives, closes.
    void close();

private:
    int bindFrom(uint16_t basePort);

    mutable std::mutex mutex_;  // guards the descriptors against a concurrent close
    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd, readable once stopped
    uint16_t localPort_ = 0;
};

}  // namespace platform
