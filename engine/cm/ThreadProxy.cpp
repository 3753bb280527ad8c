/*
 * Wraps a bound call in an event and hands it to a reactor thread; the unique_ptr deletes the
 * event unrun unless postEvent returns 0.
 */
#include "ThreadProxy.h"

#include "ReactorThread.h"

#include <memory>

namespace cm {

ThreadProxy::ThreadProxy(ReactorThread* thread) : thread(thread) {}

void ThreadProxy::post(std::function<void()> function) {
    auto event = std::make_unique<ProxyEvent>(std::move(function));
    // Taken, the queue releases it after it ran.
    if (thread->postEvent(event.get()) == 0)
        event.release();
}

ThreadProxy::ProxyEvent::ProxyEvent(std::function<void()> function) : function(std::move(function)) {}

int ThreadProxy::ProxyEvent::run() {
    function();
    return 0;
}

}  // namespace cm
