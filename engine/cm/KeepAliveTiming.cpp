// Linux form of the keep-alive timing: the idle time and the interval are
// whole seconds here, the give-up time is TCP_USER_TIMEOUT, and what was last
// heard comes from TCP_INFO.
#include "KeepAliveTiming.h"

#include <algorithm>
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

int setKeepAliveTiming(ACE_HANDLE socket, int idleMs, int intervalMs, int giveUpMs) {
    int error = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, wholeSeconds(idleMs));
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, wholeSeconds(intervalMs));
    // While data waits for an acknowledgement the keep-alive stays quiet and
    // Linux would retransmit for about 15 minutes; with this the silence
    // ends the connection after giveUpMs either way.
    if (!error)
        error = setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, giveUpMs);
    return error;
}

long msSincePeerHeard(ACE_HANDLE socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    return static_cast<long>(std::min(info.tcpi_last_data_recv, info.tcpi_last_ack_recv));
}

}  // namespace cm
