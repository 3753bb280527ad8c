#include "TcpConnector.h"

namespace cm {

TcpConnector::TcpConnector(ACE_Reactor* reactor)
    : ACE_Connector<TcpConnection, ACE_SOCK_Connector>(reactor, ACE_NONBLOCK) {}

int TcpConnector::connectTo(TcpConnection* connection, const ACE_INET_Addr& remote) {
    const ACE_Synch_Options options(ACE_Synch_Options::USE_REACTOR, ACE_Time_Value(ConnectTimeoutSeconds));
    // Binding to the any-address and port 0 lets the system pick both.
    const ACE_INET_Addr anyLocal(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
    TcpConnection* handler = connection;
    return connect(handler, remote, options, anyLocal, 1, O_RDWR, 0);
}

}  // namespace cm
