// The process's session manager: owns the IO thread every session runs on.
#pragma once

#include "ClientSessionManager.h"

#include <memory>

namespace cm {

class IOThread;

class ClientSessionManagerImp : public ClientSessionManager {
public:
    // Starts the IO thread and waits until it runs.
    ClientSessionManagerImp();
    // Frees the IO thread, then shuts down if that has not happened yet.
    ~ClientSessionManagerImp() override;

    // Stops the IO thread and finalises ACE; once only, later calls do
    // nothing. Whatever is still posted or registered with the thread stays
    // as it is and never runs: the process is ending. Not on the IO thread.
    void shutDown();

    ClientSession* createSession(const std::shared_ptr<IClientSessionUser>& sessionUser, ICallUser* callUser,
                                 const SessionAddress* localAddress, const SessionAddress* serverAddress) override;
    void destroySession(ClientSession* session) override;
    void waitUntilIdle() override;

private:
    std::unique_ptr<IOThread> ioThread;
    bool shutDown_ = false;
};

}  // namespace cm
