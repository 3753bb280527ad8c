// One TCP socket to a receiver, served by the IO thread's reactor: finishes
// a connect attempt, hands up what it reads, says when the socket takes
// output and reports its end. It knows nothing of messages.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/SOCK_Stream.h>
// ACE allocates service handlers with new char[] and frees them with
// delete[], which GCC takes for a mismatch once both are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <ace/Svc_Handler.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "LinkWatch.h"

#include <string>

namespace cm {

class INewConnectionHandler;
class ITcpConnectionUser;
class IOThread;
class NewConnectionEvent;

class TcpConnection : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH> {
    typedef ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH> Base;

public:
    // An idle link is probed after 2 s and then every second, so that a
    // healthy receiver is heard from every couple of seconds; one that
    // acknowledges nothing for 12 s is given up (the call ends by about
    // 15 s after the link fell silent). A probe costs a few bytes each way.
    static const int KeepAliveIdleMs = 2000;
    static const int KeepAliveIntervalMs = 1000;
    static const int SilentLinkGiveUpMs = 12000;

    // ACE's connector needs a default constructor; the engine always gives
    // both arguments.
    explicit TcpConnection(INewConnectionHandler* handler = 0, IOThread* thread = 0);
    // Must not run inside one of this connection's own reactor callbacks.
    ~TcpConnection() override;

    // Called by the connector once the socket is connected: socket options,
    // reactor registration, then the outcome is posted to the handler.
    int open(void* = 0) override;
    int handle_input(ACE_HANDLE) override;
    int handle_output(ACE_HANDLE) override;
    int handle_exception(ACE_HANDLE) override;
    // The connection stays alive; its owner deletes it.
    int handle_close(ACE_HANDLE = ACE_INVALID_HANDLE, ACE_Reactor_Mask = ACE_Event_Handler::ALL_EVENTS_MASK) override;

    // Leaves the reactor without callbacks and closes the socket; no report
    // follows. Safe to repeat.
    void close();
    // ACE's own close, which ends in handle_close. Redeclared without its
    // default argument so that close() above stays unambiguous.
    int close(u_long flags) override;

    // From now on read bytes go to user instead of being dropped.
    void attach(ITcpConnectionUser* user);
    bool isOpened() const { return opened; }
    const std::string& remote() const { return remoteText; }

    // Called by the posted outcome when it runs or goes away.
    void forgetPendingEvent(NewConnectionEvent* event);

private:
    int failOpen();
    int endConnection();
    void leaveReactor();
    void postOutcome();

    ITcpConnectionUser* user;
    INewConnectionHandler* handler;
    IOThread* thread;
    std::string remoteText;
    ACE_INET_Addr remoteAddr;
    bool opened;
    // One outcome per attempt: set once it has been posted.
    bool attemptReported;
    NewConnectionEvent* pendingEvent;
    // Tells the user when the peer falls silent, while open.
    LinkWatch linkWatch;
};

}  // namespace cm
