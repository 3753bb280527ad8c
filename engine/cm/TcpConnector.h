// The connector that makes a TcpConnection's connect attempt through the IO
// thread's reactor, with the engine's time-out and socket set-up.
#pragma once

#include "TcpConnection.h"

#include <ace/Connector.h>
#include <ace/SOCK_Connector.h>

namespace cm {

class TcpConnector : public ACE_Connector<TcpConnection, ACE_SOCK_Connector> {
public:
    static const int ConnectTimeoutSeconds = 3;

    // The connected socket is made non-blocking before the connection's open.
    explicit TcpConnector(ACE_Reactor* reactor);

    // 0 when the socket connected at once, -1 when the attempt goes on in
    // the reactor or failed at once. Either way the connection's handler
    // gets exactly one outcome through the event queue. Destroying the
    // connector while an attempt is pending cancels it; the outcome then
    // says failed.
    int connectTo(TcpConnection* connection, const ACE_INET_Addr& remote);
};

}  // namespace cm
