// Carries the outcome of a connect attempt through the IO thread's queue, so
// that the handler hears of it after the reactor callback has returned.
#pragma once

#include "IEvent.h"

namespace cm {

class INewConnectionHandler;
class TcpConnection;

class NewConnectionEvent : public IEvent {
public:
    NewConnectionEvent(INewConnectionHandler* handler, TcpConnection* connection);
    // Unlinks itself from a connection that still knows it.
    ~NewConnectionEvent() override;

    int run() override;

    // Called by a connection that goes away before the event ran: the
    // event then does nothing.
    void disarm();

private:
    INewConnectionHandler* handler;
    TcpConnection* connection;
};

}  // namespace cm
