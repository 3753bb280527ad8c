// Told once per connect attempt that the attempt has finished.
#pragma once

namespace cm {

class TcpConnection;

class INewConnectionHandler {
public:
    // Success when connection->isOpened(), failure (refused, unreachable,
    // timed out) otherwise. Runs from the IO thread's event queue, outside
    // any reactor callback, so the handler may delete the connection here.
    virtual void onNewConnection(TcpConnection* connection) = 0;

protected:
    ~INewConnectionHandler() = default;
};

}  // namespace cm
