/*
 * Turns each call operation into one encoded message and sends it through the session. The public
 * methods pick the path: on the IO thread they call their sending counterpart directly, elsewhere
 * they post it through the proxy. As sending happens only on the IO thread, sender needs no lock;
 * the equipment record, which setup also writes on the caller's thread, has one.
 */
#include "CallAgent.h"

#include "EngineTrace.h"
#include "IOThread.h"
#include "SessionBase.h"
#include "ThreadProxy.h"

namespace cm {

CallAgent::CallAgent(ICallUser* callUser, uint32_t loginId, uint32_t callNo, SessionBase* sender, IOThread* ioThread,
                     const std::shared_ptr<ThreadProxy>& proxy)
    : callUser(callUser), identity{loginId, callNo}, sender(sender), ioThread(ioThread), proxy(proxy) {}

const UserEquipmentInfo* CallAgent::equipmentInfo() const {
    std::lock_guard<std::mutex> lock(equipmentLock);
    // The lock covers only the reading of the pointer: the record lives until the next
    // setEquipmentInfo replaces it, so a caller must not keep the pointer past that.
    return equipment.get();
}

void CallAgent::setEquipmentInfo(std::unique_ptr<UserEquipmentInfo> info) {
    std::lock_guard<std::mutex> lock(equipmentLock);
    // The old record ends up in info and is freed with that parameter, after the lock is let go.
    equipment.swap(info);
}

int CallAgent::setup(const _CallInfo& info, const _MediaDesp& media, const UserEquipmentInfo& equipment) {
    if (onIoThread())
        return sendSetup(info, media, equipment);
    ENGINE_TRACE(kTraceDebug, "cm::CallAgent::setup", "session setup call, to proxy.");
    // Stored already here, so that equipmentInfo() gives the new record as soon as setup returns;
    // sendSetup stores it again when it runs.
    setEquipmentInfo(std::make_unique<UserEquipmentInfo>(equipment));
    // The task owns copies of its arguments and a share of the agent, so both last until it runs,
    // even if the caller drops the call at once.
    proxy->post([self = shared_from_this(), info, media, equipment] { self->sendSetup(info, media, equipment); });
    return 0;
}

int CallAgent::connect(const _MediaDesp& media) {
    if (onIoThread())
        return sendConnect(media);
    proxy->post([self = shared_from_this(), media] { self->sendConnect(media); });
    return 0;
}

int CallAgent::update(const _MediaDesp& media) {
    if (onIoThread())
        return sendUpdate(media);
    proxy->post([self = shared_from_this(), media] { self->sendUpdate(media); });
    return 0;
}

int CallAgent::hangUp() {
    if (onIoThread())
        return sendHangUp();
    proxy->post([self = shared_from_this()] { self->sendHangUp(); });
    return 0;
}

int CallAgent::requestIFrame() {
    if (onIoThread())
        return sendIFrameRqst();
    proxy->post([self = shared_from_this()] { self->sendIFrameRqst(); });
    return 0;
}

int CallAgent::sendSetup(const _CallInfo& info, const _MediaDesp& media, const UserEquipmentInfo& equipment) {
    setEquipmentInfo(std::make_unique<UserEquipmentInfo>(equipment));
    const std::string deviceName = textOf(equipment.deviceName);
    ENGINE_TRACE(kTraceDebug, "cm::CallAgent::setup", "session setup call, in io thread,deviceName %s.\n",
                 deviceName.c_str());
    return send(encodeMessage(SetupCallRqst{identity, info, media, equipment}));
}

int CallAgent::sendConnect(const _MediaDesp& media) {
    ENGINE_TRACE(kTraceInfo, "cm::CallAgent::connect", "session connect call [%u:%u], in io thread.", identity.loginId,
                 identity.callNo);
    return send(encodeMessage(ConnectCallRqst{{identity, media}}));
}

int CallAgent::sendUpdate(const _MediaDesp& media) {
    ENGINE_TRACE(kTraceInfo, "cm::CallAgent::update", "session update call, in io thread.\n");
    return send(encodeMessage(ModifyCallRqst{{identity, media}}));
}

int CallAgent::sendHangUp() {
    ENGINE_TRACE(kTraceInfo, "cm::CallAgent::hangUp", "session hangup call, in io thread.");
    return send(encodeMessage(HangupCallRqst{{identity}}));
}

int CallAgent::sendIFrameRqst() {
    ENGINE_TRACE(kTraceInfo, "cm::CallAgent::requestIFrame", "session request IFrame, in io thread.call:[%u,%u]",
                 identity.loginId, identity.callNo);
    return send(encodeMessage(IFrameRqst{{identity}}));
}

int CallAgent::send(const std::vector<uint8_t>& message) {
    // Null once the session's destructor has called detachSender; an agent still held by its user
    // then fails here instead of calling into a session that is gone.
    if (!sender)
        return kPduNoBuffer;
    return sender->send(reinterpret_cast<const char*>(message.data()), int(message.size()));
}

bool CallAgent::onIoThread() const { return ioThread->isCurrentThread(); }

}  // namespace cm
