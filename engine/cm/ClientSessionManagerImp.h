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
    ~ClientSessionManagerImp() override;

    ClientSession* createSession(const std::shared_ptr<IClientSessionUser>& sessionUser, ICallUser* callUser,
                                 const SessionAddress* localAddress, const SessionAddress* serverAddress) override;
    void destroySession(ClientSession* session) override;
    void waitUntilIdle() override;

private:
    std::unique_ptr<IOThread> ioThread;
};

}  // namespace cm
