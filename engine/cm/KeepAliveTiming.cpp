// Linux form of the keep-alive timing: the idle time and the interval are
// whole seconds here.
#include "KeepAliveTiming.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace cm {

namespace {

int wholeSeconds(int ms) {
    const int seconds = (ms + 999) / 1000;
    return seconds > 0 ? seconds : 1;
}

int setOption(ACE_HANDLE socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

}  // namespace

int setKeepAliveTiming(ACE_HANDLE socket, int idleMs, int intervalMs) {
    int error = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, wholeSeconds(idleMs));
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, wholeSeconds(intervalMs));
    // While data waits for an acknowledgement the keep-alive stays quiet and
    // Linux retransmits for about 15 minutes: give a silent peer up at the
    // point the keep-alive would, after its ten probes, data pending or not.
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, idleMs + KeepAliveProbes * intervalMs);
    return error;
}

}  // namespace cm
