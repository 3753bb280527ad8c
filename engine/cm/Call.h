// One mirroring call inside a logged-in session, as the engine holds it.
// The sending operations may be called from any thread: off the IO thread
// they are posted there and return 0 at once, on it they send and return
// the transport's result.
#pragma once

#include "OrvelPdu.h"

#include <memory>

namespace cm {

class Call {
public:
    virtual const CallBase* callId() const = 0;
    virtual int value1() const = 0;
    virtual void setValue1(int value) = 0;
    virtual int value2() const = 0;
    virtual void setValue2(int value) = 0;
    // The device record of the last setup; null before the first.
    virtual const UserEquipmentInfo* equipmentInfo() const = 0;
    // Replaces the record held before.
    virtual void setEquipmentInfo(std::unique_ptr<UserEquipmentInfo> info) = 0;
    virtual int value3() const = 0;
    virtual bool flag() const = 0;
    virtual int setup(const _CallInfo& info, const _MediaDesp& media, const UserEquipmentInfo& equipment) = 0;
    virtual int connect(const _MediaDesp& media) = 0;
    virtual int unsupportedA(int value) = 0;
    virtual int unsupportedB(int value) = 0;
    virtual int update(const _MediaDesp& media) = 0;
    virtual int hangUp() = 0;
    virtual int requestIFrame() = 0;
    virtual ~Call() = default;
};

}  // namespace cm
