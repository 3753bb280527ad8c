/*
 * Plays the remote side with blocking sockets, on the test's own thread. The constructor binds to
 * port 0 and asks the kernel which port it got; accept() then fills the one accepted socket that
 * write(), read() and closeAccepted() work on, so it has to come first. Waits go through poll,
 * which turns a silent connection into a false result and not a hanging test.
 */
#include "TestPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace cmtest {

namespace {

sockaddr_in makeAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        throw std::runtime_error("bad address " + address);
    return sa;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p = {fd, POLLIN, 0};
    // A time-out (0) and an error (-1) both give false. A hang-up counts as readable, and the
    // following recv then reports the end of the stream.
    return poll(&p, 1, timeoutMs) == 1;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in sa = {};
    socklen_t size = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
    return ntohs(sa.sin_port);
}

}  // namespace

TestPeer::TestPeer(const std::string& address, int receiveBuffer)
    : listener(socket(AF_INET, SOCK_STREAM, 0)), accepted(-1), listenPort(0) {
    // Has to be set before listen(), because accepted sockets inherit the size from the listener.
    if (receiveBuffer > 0)
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in sa = makeAddress(address, 0);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 4) != 0)
        throw std::runtime_error("cannot listen on " + address);
    listenPort = boundPort(listener);
}

TestPeer::~TestPeer() {
    closeAccepted();
    ::close(listener);
}

bool TestPeer::accept(int timeoutMs) {
    if (!waitReadable(listener, timeoutMs))
        return false;
    accepted = ::accept(listener, 0, 0);
    return accepted >= 0;
}

bool TestPeer::write(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed result; otherwise SIGPIPE
    // would end the test program.
    return ::send(accepted, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool TestPeer::read(std::string& bytes, std::size_t count, int timeoutMs) {
    bytes.clear();
    char chunk[65536];
    while (bytes.size() < count) {
        if (!waitReadable(accepted, timeoutMs))
            return false;
        // Never asks for more than is missing, so later bytes stay in the socket for the next
        // read. For a count of 70000 the requests are at most 65536 and then the rest.
        const std::size_t wanted = std::min(sizeof chunk, count - bytes.size());
        const ssize_t got = ::recv(accepted, chunk, wanted, 0);
        if (got <= 0)
            return false;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

void TestPeer::closeAccepted() {
    if (accepted >= 0)
        ::close(accepted);
    // Lets the destructor call this again after a test did, without closing a descriptor number
    // that may be in use elsewhere by then.
    accepted = -1;
}

std::string TestPeer::ownAddress() {
    const char* address = std::getenv("TAVI_CLIENT_IP");
    return address ? address : "192.0.2.1";
}

std::uint16_t TestPeer::unusedPort(const std::string& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in sa = makeAddress(address, 0);
    // Bound but never put into listening state, which is enough to make the kernel choose a free
    // port.
    bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

}  // namespace cmtest
