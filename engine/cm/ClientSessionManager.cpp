#include "ClientSessionManager.h"

#include "AceLogBackend.h"
#include "ClientSessionManagerImp.h"

#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>

namespace cm {

ClientSessionManager* ClientSessionManager::instance() {
    static ClientSessionManager* manager = nullptr;
    if (!manager) {
        ACE::init();
        AceLogBackend::install();
        // tests/client_app/ProgramTest reads this line.
        ACE_DEBUG((LM_INFO, "ACE init.\n"));
        // Lives until the process ends: sessions may be going on its thread
        // while static destructors run.
        manager = new ClientSessionManagerImp;
    }
    return manager;
}

ClientSession* ClientSessionManager::createSession(const std::shared_ptr<IClientSessionUser>&, ICallUser*,
                                                   const SessionAddress*, const SessionAddress*) {
    return nullptr;
}

void ClientSessionManager::destroySession(ClientSession*) {}

void ClientSessionManager::waitUntilIdle() {}

}  // namespace cm
