// The call the engine holds: a thin sender that turns each operation into
// one signalling message on the IO thread. It keeps no call state beyond its
// identity; what the receiver says about the call reaches the call user
// through the session.
#pragma once

#include "Call.h"

#include <memory>
#include <mutex>
#include <vector>

namespace cm {

class ICallUser;
class IOThread;
class SessionBase;
class ThreadProxy;

class CallAgent : public Call, public std::enable_shared_from_this<CallAgent> {
public:
    CallAgent(ICallUser* callUser, uint32_t loginId, uint32_t callNo, SessionBase* sender, IOThread* ioThread,
              const std::shared_ptr<ThreadProxy>& proxy);

    const CallBase* callId() const override { return &identity; }
    int value1() const override { return value1_; }
    void setValue1(int value) override { value1_ = value; }
    int value2() const override { return value2_; }
    void setValue2(int value) override { value2_ = value; }
    const UserEquipmentInfo* equipmentInfo() const override;
    void setEquipmentInfo(std::unique_ptr<UserEquipmentInfo> info) override;
    int value3() const override { return 0; }
    bool flag() const override { return true; }
    int setup(const _CallInfo& info, const _MediaDesp& media, const UserEquipmentInfo& equipment) override;
    int connect(const _MediaDesp& media) override;
    int unsupportedA(int) override { return kResultNotSupported; }
    int unsupportedB(int) override { return kResultNotSupported; }
    int update(const _MediaDesp& media) override;
    int hangUp() override;
    int requestIFrame() override;

    // IO thread: the session is going; later sends give -2.
    void detachSender() { sender = nullptr; }

private:
    int sendSetup(const _CallInfo& info, const _MediaDesp& media, const UserEquipmentInfo& equipment);
    int sendConnect(const _MediaDesp& media);
    int sendUpdate(const _MediaDesp& media);
    int sendHangUp();
    int sendIFrameRqst();
    int send(const std::vector<uint8_t>& message);
    bool onIoThread() const;

    ICallUser* callUser;  // kept for the session's use; the agent never calls it
    const CallBase identity;
    SessionBase* sender;  // IO thread only
    IOThread* ioThread;
    std::shared_ptr<ThreadProxy> proxy;
    // Written by both paths of setup; readers get it under the lock.
    mutable std::mutex equipmentLock;
    std::unique_ptr<UserEquipmentInfo> equipment;
    int value2_ = 0;
    int value1_ = 1;
};

}  // namespace cm
