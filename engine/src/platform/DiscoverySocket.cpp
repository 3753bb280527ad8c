#include "DiscoverySocket.h"

#include "SocketErrors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace platform {

DiscoverySocket::~DiscoverySocket() { close(); }

int DiscoverySocket::open(uint16_t basePort) {
    std::lock_guard<std::mutex> guard(mutex_);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        fd_ = -1;
        return errno;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Some stacks refuse a directed broadcast without the option, so it is on
    // from the start.
    const int on = 1;
    int result = 0;
    if (wakeFd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        result = errno;
    if (result == 0)
        result = bindFrom(basePort);
    if (result != 0) {
        ::close(fd_);
        fd_ = -1;
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
    }
    return result;
}

int DiscoverySocket::bindFrom(uint16_t basePort) {
    for (uint32_t port = basePort; port <= std::numeric_limits<uint16_t>::max(); ++port) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            localPort_ = static_cast<uint16_t>(port);
            return 0;
        }
        if (errno != kErrorAddressInUse)
            return errno;
    }
    return kErrorAddressInUse;
}

bool DiscoverySocket::isOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return fd_ >= 0;
}

int DiscoverySocket::sendTo(uint32_t address, uint16_t port, const void* data, std::size_t size,
                            unsigned interfaceIndex) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0)
        return kErrorNotSocket;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    iovec payload{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    // Per datagram rather than per socket (SO_BINDTODEVICE): one socket, and
    // so one port that every reply comes back to, serves all interfaces, and
    // no privilege is needed.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (interfaceIndex != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo via{};
        via.ipi_ifindex = static_cast<int>(interfaceIndex);
        std::memcpy(CMSG_DATA(header), &via, sizeof via);
    }
    return ::sendmsg(fd_, &message, MSG_NOSIGNAL) < 0 ? errno : 0;
}

DiscoverySocket::Received DiscoverySocket::receive(void* buffer, std::size_t capacity) {
    for (;;) {
        // A shutdown() of an unconnected UDP socket does not reliably wake a
        // blocked receive on Linux, so the wait also watches the stop event.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return {Received::Failed, 0, 0, errno};
        }
        if (fds[1].revents != 0)
            return {Received::Failed, 0, 0, kErrorShutdown};
        if (fds[0].revents & POLLNVAL)
            return {Received::Failed, 0, 0, kErrorNotSocket};

        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports a datagram's real length; Linux would cut a longer
        // one silently.
        const ssize_t got = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got >= 0) {
            if (static_cast<std::size_t>(got) > capacity)
                return {Received::TooLong, 0, 0, kErrorMessageTooLong};
            return {Received::Datagram, static_cast<std::size_t>(got), from.sin_addr.s_addr, 0};
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        if (errno == kErrorConnectionReset)
            return {Received::ConnectionReset, 0, 0, errno};
        return {Received::Failed, 0, 0, errno};
    }
}

bool DiscoverySocket::pause(int milliseconds) {
    pollfd wake{wakeFd_, POLLIN, 0};
    while (::poll(&wake, 1, milliseconds) < 0 && errno == EINTR) {
    }
    return wake.revents == 0;
}

void DiscoverySocket::stop() {
    std::lock_guard<std::mutex> guard(mutex_);
    // The event first: a shut-down UDP socket reads as endless empty
    // datagrams, which the receiver must not mistake for traffic.
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void DiscoverySocket::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
}

}  // namespace platform
