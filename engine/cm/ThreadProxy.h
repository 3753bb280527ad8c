// Posts bound calls to a reactor thread. A session and all its calls share
// one proxy.
#pragma once

#include "IEvent.h"

#include <boost/function.hpp>

namespace cm {

class ReactorThread;

class ThreadProxy {
public:
    explicit ThreadProxy(ReactorThread* thread);

    // Runs a copy of function on the thread later. Nothing comes back: a
    // call the thread does not take (not started) is dropped unrun.
    void post(boost::function<void()> function);

private:
    class ProxyEvent : public IEvent {
    public:
        explicit ProxyEvent(const boost::function<void()>& function);
        // An empty function throws boost::bad_function_call, which the
        // queue reports like any failing event.
        int run() override;

    private:
        boost::function<void()> function;
    };

    ReactorThread* thread;
};

}  // namespace cm
