#include "ClientSessionManagerImp.h"

#include "ClientSessionImp.h"
#include "EngineTrace.h"
#include "IOThread.h"

#include "ThreadProxy.h"

#include <ace/Init_ACE.h>

#include <chrono>
#include <future>

namespace cm {

ClientSessionManagerImp::ClientSessionManagerImp() : ioThread(std::make_unique<IOThread>()) { ioThread->start(true); }

ClientSessionManagerImp::~ClientSessionManagerImp() {
    // The reactor goes while ACE is still up.
    ioThread.reset();
    shutDown();
}

void ClientSessionManagerImp::shutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    if (ioThread)
        ioThread->stop();
    ACE::fini();
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionManagerImp::shutDown", "ACE fini.");
}

ClientSession* ClientSessionManagerImp::createSession(const std::shared_ptr<IClientSessionUser>& sessionUser,
                                                      ICallUser* callUser, const SessionAddress* localAddress,
                                                      const SessionAddress* serverAddress) {
    if (!serverAddress)
        return nullptr;
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionManagerImp::createSession", "ClientSessionImp server addr %u:%u.",
                 serverAddress->ipv4, serverAddress->port & 0xFFFF);
    return new ClientSessionImp(sessionUser, callUser, ioThread.get(), localAddress, *serverAddress);
}

void ClientSessionManagerImp::destroySession(ClientSession* session) {
    auto* imp = dynamic_cast<ClientSessionImp*>(session);
    if (!imp)
        return;
    IEvent* event = imp;
    // A thread that no longer takes events cannot run the deletion; the
    // session then goes here, where nothing else can touch it any more.
    if (ioThread->postEvent(event) != 0)
        event->release();
}

void ClientSessionManagerImp::waitUntilIdle() {
    if (ioThread->isCurrentThread())
        return;
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> marker = reached->get_future();
    ThreadProxy(ioThread.get()).post([reached] { reached->set_value(); });
    // A thread that is stuck must not hang the caller for ever.
    marker.wait_for(std::chrono::seconds(5));
}

}  // namespace cm
