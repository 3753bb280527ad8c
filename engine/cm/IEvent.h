// A unit of work handed to the IO thread. The queue that takes it runs it
// once and then releases it.
#pragma once

namespace cm {

class IEvent {
public:
    // The result is not looked at by the queue.
    virtual int run() = 0;
    virtual void release() { delete this; }
    virtual ~IEvent() = default;
};

}  // namespace cm
