/*
 * Delivers a connect result from the event queue; event and connection refer to each other, so
 * whichever goes first must undo the link.
 */
#include "NewConnectionEvent.h"

#include "INewConnectionHandler.h"
#include "TcpConnection.h"

namespace cm {

NewConnectionEvent::NewConnectionEvent(INewConnectionHandler* handler, TcpConnection* connection)
    : handler(handler), connection(connection) {}

NewConnectionEvent::~NewConnectionEvent() {
    if (connection)
        connection->forgetPendingEvent(this);
}

int NewConnectionEvent::run() {
    // Copied because disarm() clears both members, which also keeps the destructor off a
    // connection the handler has deleted.
    INewConnectionHandler* const target = handler;
    TcpConnection* const subject = connection;
    // Unlinked before the handler runs, since the handler may delete the
    // connection.
    disarm();
    if (subject)
        subject->forgetPendingEvent(this);
    if (target)
        target->onNewConnection(subject);
    return 0;
}

void NewConnectionEvent::disarm() {
    handler = 0;
    connection = 0;
}

}  // namespace cm
