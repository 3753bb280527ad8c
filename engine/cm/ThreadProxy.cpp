#include "ThreadProxy.h"

#include "ReactorThread.h"

namespace cm {

ThreadProxy::ThreadProxy(ReactorThread* thread) : thread(thread) {}

void ThreadProxy::post(boost::function<void()> function) {
    ProxyEvent* event = new ProxyEvent(function);
    if (thread->postEvent(event) != 0)
        event->release();
}

ThreadProxy::ProxyEvent::ProxyEvent(const boost::function<void()>& function) : function(function) {}

int ThreadProxy::ProxyEvent::run() {
    function();
    return 0;
}

}  // namespace cm
