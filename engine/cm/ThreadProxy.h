// Posts bound calls to a reactor thread. A session and all its calls share
// one proxy.
#pragma once

#include "IEvent.h"

#include <functional>

namespace cm {

class ReactorThread;

class ThreadProxy {
public:
    explicit ThreadProxy(ReactorThread* thread);

    // Runs a copy of function on the thread later. Nothing comes back: a
    // call the thread does not take (not started) is dropped unrun.
    void post(std::function<void()> function);

private:
    class ProxyEvent : public IEvent {
    public:
        explicit ProxyEvent(std::function<void()> function);
        // An empty function throws std::bad_function_call, which the
        // queue reports like any failing event.
        int run() override;

    private:
        std::function<void()> function;
    };

    ReactorThread* thread;
};

}  // namespace cm
