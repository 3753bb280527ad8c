// The socket error codes the engine reacts to, under names that say what they
// mean. Results that report a socket failure carry the errno value.
// Constants only: any thread.
#pragma once

#include <cerrno>

namespace platform {

constexpr int kErrorAddressInUse = EADDRINUSE;
constexpr int kErrorMessageTooLong = EMSGSIZE;
// What an earlier datagram's ICMP port-unreachable turns into on a UDP socket.
constexpr int kErrorConnectionReset = ECONNREFUSED;
constexpr int kErrorWouldBlock = EWOULDBLOCK;
// A receive that was ended by shutdown().
constexpr int kErrorShutdown = ESHUTDOWN;
// A destination that is not a dotted-decimal IPv4 address.
constexpr int kErrorBadAddress = EINVAL;
// An operation on a socket that is closed already.
constexpr int kErrorNotSocket = EBADF;

}  // namespace platform
