// Makes and destroys sessions. One per process: it owns the IO thread that
// runs every session, so it lives until the process ends. Its IO thread stops
// as the process exits (normal return from main, exit()), before the trace
// library that the thread writes to is torn down.
#pragma once

#include <memory>

namespace cm {

class ClientSession;
class ICallUser;
class IClientSessionUser;
struct SessionAddress;

class ClientSessionManager {
public:
    // Initialises ACE and starts the IO thread on first use, and registers
    // the exit hook that stops them. Not guarded against a first call from
    // two threads at once.
    static ClientSessionManager* instance();

    // Does not connect. localAddress may be null.
    virtual ClientSession* createSession(const std::shared_ptr<IClientSessionUser>& sessionUser, ICallUser* callUser,
                                         const SessionAddress* localAddress, const SessionAddress* serverAddress);
    // Deleted on the IO thread after everything posted before; null is ignored.
    virtual void destroySession(ClientSession* session);
    virtual ~ClientSessionManager() = default;
    // Returns once everything posted to the IO thread before it has run (at
    // most a few seconds); at once on the IO thread itself.
    virtual void waitUntilIdle();
};

}  // namespace cm
