#include "ClientSessionManagerImp.h"

#include "ClientSessionImp.h"
#include "EngineTrace.h"
#include "IOThread.h"

#include <ace/Init_ACE.h>

namespace cm {

ClientSessionManagerImp::ClientSessionManagerImp()
    : ioThread(new IOThread)
{
    ioThread->start(true);
}

ClientSessionManagerImp::~ClientSessionManagerImp()
{
    ioThread.reset();
    ACE::fini();
    ENGINE_TRACE(4, "cm::ClientSessionManagerImp::~ClientSessionManagerImp", "ACE fini.");
}

ClientSession* ClientSessionManagerImp::createSession(const boost::shared_ptr<IClientSessionUser>& sessionUser,
                                                      ICallUser* callUser, const SessionAddress* localAddress,
                                                      const SessionAddress* serverAddress)
{
    if (!serverAddress)
        return nullptr;
    ENGINE_TRACE(4, "cm::ClientSessionManagerImp::createSession", "ClientSessionImp server addr %u:%u.",
                 serverAddress->ipv4, serverAddress->port & 0xFFFF);
    return new ClientSessionImp(sessionUser, callUser, ioThread.get(), localAddress, *serverAddress);
}

void ClientSessionManagerImp::destroySession(ClientSession* session)
{
    auto* imp = dynamic_cast<ClientSessionImp*>(session);
    if (!imp)
        return;
    IEvent* event = imp;
    // A thread that no longer takes events cannot run the deletion; the
    // session then goes here, where nothing else can touch it any more.
    if (ioThread->postEvent(event) != 0)
        event->release();
}

} // namespace cm
