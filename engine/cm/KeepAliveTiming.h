// Keep-alive probing of a TCP socket: the only way a receiver that went
// silent is noticed, as the engine has no idle timer of its own.
// Called on the IO thread, when a connection opens.
#pragma once

#include <ace/os_include/os_fcntl.h>

namespace cm {

// Probes a silent peer gets before the connection is given up.
const int KeepAliveProbes = 10;

// Turns keep-alive on with the first probe after idleMs without traffic and
// then one every intervalMs; a peer silent for idleMs + KeepAliveProbes *
// intervalMs is given up, also while data waits for its acknowledgement.
// Returns 0, or the socket error code.
int setKeepAliveTiming(ACE_HANDLE socket, int idleMs, int intervalMs);

}  // namespace cm
