// Keep-alive probing of a TCP socket and what the socket knows of its peer:
// how a receiver that went silent is noticed, as the signalling protocol has
// no heartbeat of its own. Called on the IO thread.
#pragma once

#include <ace/os_include/os_fcntl.h>

namespace cm {

// Turns keep-alive on with the first probe after idleMs without traffic and
// then one every intervalMs; a peer that acknowledges nothing for giveUpMs is
// given up, also while data waits for its acknowledgement. Returns 0, or the
// socket error code.
int setKeepAliveTiming(ACE_HANDLE socket, int idleMs, int intervalMs, int giveUpMs);

// Milliseconds since the peer was last heard from (data or an
// acknowledgement, keep-alive answers included); -1 when the socket cannot
// tell.
long msSincePeerHeard(ACE_HANDLE socket);

}  // namespace cm
