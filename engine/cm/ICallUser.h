// What a session tells about its calls. Every callback comes on the IO
// thread and gets the call concerned; the pointer is released on return.
#pragma once

#include "OrvelPdu.h"

#include <boost/shared_ptr.hpp>

namespace cm {

class Call;

class ICallUser {
public:
    // Part of the interface for a receiver-initiated call; never called here.
    virtual void onCallIn(boost::shared_ptr<Call> call, const _CallInfo& info, const _MediaDesp& media) = 0;
    virtual void onCallAccepted(boost::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onCallRejected(boost::shared_ptr<Call> call, const int& reason) = 0;
    // Part of the interface for a receiver-initiated call; never called here.
    virtual void onConnectCall(boost::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onCallEnd(boost::shared_ptr<Call> call, const int& reason) = 0;
    virtual void onCallUpdate(boost::shared_ptr<Call> call, const _MediaDesp& media) = 0;
    virtual void onRequestIFrame(boost::shared_ptr<Call> call) = 0;
    virtual ~ICallUser() = default;
};

}  // namespace cm
