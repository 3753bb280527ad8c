#include "ClientSessionManager.h"

#include "AceLogBackend.h"
#include "ClientSessionManagerImp.h"
#include "EngineTrace.h"

#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>

#include <cstdlib>

namespace cm {

namespace {

// Never deleted: an engine that outlives the exit hook (one held by a static
// object, say) still reaches it. Only its IO thread stops.
ClientSessionManagerImp* processManager = nullptr;

void shutDownAtExit() { processManager->shutDown(); }

}  // namespace

ClientSessionManager* ClientSessionManager::instance() {
    if (!processManager) {
        // The trace library comes up first (any trace call brings it up), so
        // that it is torn down after the hook registered below: exit runs its
        // handlers and static destructors in the reverse order of their
        // registration, and the IO thread has stopped, its last lines written,
        // before the trace library goes.
        ENGINE_TRACE(kTraceDebug, "cm::ClientSessionManager::instance", "starting the IO thread");
        ACE::init();
        AceLogBackend::install();
        // tests/client_app/ProgramTest reads this line.
        ACE_DEBUG((LM_INFO, "ACE init.\n"));
        processManager = new ClientSessionManagerImp;
        std::atexit(&shutDownAtExit);
    }
    return processManager;
}

ClientSession* ClientSessionManager::createSession(const std::shared_ptr<IClientSessionUser>&, ICallUser*,
                                                   const SessionAddress*, const SessionAddress*) {
    return nullptr;
}

void ClientSessionManager::destroySession(ClientSession*) {}

void ClientSessionManager::waitUntilIdle() {}

}  // namespace cm
