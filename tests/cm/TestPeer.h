// The far end of a connection under test: a plain listening socket in the
// test's network namespace, and the socket it accepts.
#pragma once

#include <cstdint>
#include <string>

namespace cmtest {

class TestPeer {
public:
    // Listens on address with a port the system picks. receiveBuffer > 0
    // shrinks the accepted socket's receive buffer (for a slow reader).
    explicit TestPeer(const std::string& address, int receiveBuffer = 0);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    std::uint16_t port() const { return listenPort; }
    bool accept(int timeoutMs = 10000);
    bool write(const std::string& bytes);
    // Reads exactly count bytes (false on time-out or end of stream).
    bool read(std::string& bytes, std::size_t count, int timeoutMs = 10000);
    void closeAccepted();

    // The environment's address of this namespace, 192.0.2.1 by default.
    static std::string ownAddress();
    // A port on which nothing listens at address.
    static std::uint16_t unusedPort(const std::string& address);

private:
    int listener;
    int accepted;
    std::uint16_t listenPort;
};

}  // namespace cmtest
