/*
 * Forwards each operation to the owned implementation; without one, operations give -2 and queries
 * give 0, null or false.
 */
#include "ReactorThread.h"

#include "ReactorThreadImp.h"

#include <ace/OS_NS_Thread.h>

namespace cm {

ReactorThread::ReactorThread() : imp(std::make_unique<ReactorThreadImp>(0)) {}

ReactorThread::ReactorThread(std::unique_ptr<ReactorThreadImp> imp) : imp(std::move(imp)) {}

// Defined here because unique_ptr needs the complete ReactorThreadImp to delete it, and the header
// only declares that type.
ReactorThread::~ReactorThread() = default;

int ReactorThread::start(bool wait) { return imp ? imp->start(wait) : -2; }

int ReactorThread::stop() { return imp ? imp->stop() : -2; }

long ReactorThread::scheduleTimer(ACE_Event_Handler* handler, const void* act, const ACE_Time_Value& delay,
                                  bool repeat) {
    return imp ? imp->scheduleTimer(handler, act, delay, repeat) : -2;
}

int ReactorThread::cancelTimer(long timerId) { return imp ? imp->cancelTimer(timerId) : -2; }

int ReactorThread::runEventLoop() { return imp ? imp->runEventLoop() : -2; }

int ReactorThread::postEvent(IEvent* event) { return imp ? imp->postEvent(event) : -2; }

ACE_thread_t ReactorThread::threadId() const { return imp ? imp->threadId() : 0; }

ACE_Reactor* ReactorThread::reactor() const { return imp ? imp->reactor() : 0; }

bool ReactorThread::isCurrentThread() const {
    // Before the thread is spawned the id is 0, which matches no caller, so the answer is false
    // even on the thread that will start it.
    const ACE_thread_t id = threadId();
    return id != 0 && ACE_OS::thr_equal(ACE_Thread::self(), id);
}

}  // namespace cm
