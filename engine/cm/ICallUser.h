// What a session tells about its calls. Every callback comes on the IO
// thread and gets the call concerned; the pointer is released on return.
#pragma once

#include "OrvelPdu.h"

#include <memory>

namespace cm {

class Call;

class ICallUser {
public:
    // Part of the interface for a receiver-initiated call; never called here.
    virtual void onCallIn(std::shared_ptr<Call> call, const _CallInfo& info, const _MediaDesp& media) = 0;
    virtual void onCallAccepted(std::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onCallRejected(std::shared_ptr<Call> call, const int& reason) = 0;
    // Part of the interface for a receiver-initiated call; never called here.
    virtual void onConnectCall(std::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onCallEnd(std::shared_ptr<Call> call, const int& reason) = 0;
    virtual void onCallUpdate(std::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onRequestIFrame(std::shared_ptr<Call> call) = 0;
    virtual ~ICallUser() = default;
};

}  // namespace cm
