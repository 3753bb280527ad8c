#include "ReactorThreadImp.h"

#include "AceLogBackend.h"
#include "EngineTrace.h"
#include "IEvent.h"

#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_Thread.h>
#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <ace/Timer_Queue.h>

namespace cm {

namespace {

// Notifications the reactor handles per dispatch before it looks at its
// sockets again.
const int MaxNotifyIterations = 128;
// The longest the loop stays in the reactor before it looks at the queue.
const suseconds_t LoopSliceUsec = 20000;
const std::size_t ThreadNameSize = 256;

template <typename Result>
void guarded(IEvent* event, Result (IEvent::*step)()) {
    try {
        (event->*step)();
    } catch (...) {
        // tests/cm/ReactorThreadTest reads this line.
        ENGINE_TRACE(kTraceError, "cm::ReactorThreadImp::processEvents", "Run event %@ error.",
                     static_cast<void*>(event));
    }
}

}  // namespace

ReactorThreadImp::QueueEventHandle::QueueEventHandle(ReactorThreadImp* owner) : owner(owner) {}

ReactorThreadImp::QueueEventHandle::~QueueEventHandle() = default;

int ReactorThreadImp::QueueEventHandle::handle_input(ACE_HANDLE) {
    owner->drainEvents();
    return 0;
}

ReactorThreadImp::ReactorThreadImp(int, MonotonicClock::Source timerClock)
    : threadName("cm.iothread"), threadIdentifier(0), osThreadId(0), threadHandle(ACE_hthread_t()), running(false) {
    // The reactor deletes its implementation (ACE_Reactor's delete_implementation).
    ACE_Select_Reactor* implementation = new ACE_Select_Reactor();
    implementation->max_notify_iterations(MaxNotifyIterations);
    reactorPtr = std::make_unique<ACE_Reactor>(implementation, true);
    reactorPtr->timer_queue()->gettimeofday(timerClock);
    queueHandle = std::make_unique<QueueEventHandle>(this);
    startEvent.reset();
    stopEvent.reset();
}

ReactorThreadImp::~ReactorThreadImp() {
    stop();
    releaseDroppedEvents();
    reactorPtr->close();
    // The reactor goes before the handle its notifications name.
    reactorPtr.reset();
    queueHandle.reset();
}

int ReactorThreadImp::start(bool wait) {
    stopEvent.reset();
    char nameBuffer[ThreadNameSize] = {};
    threadName.copy(nameBuffer, ThreadNameSize - 1);
    const char* name = nameBuffer;
    ACE_thread_t spawned = 0;
    if (ACE_Thread::spawn(&ReactorThreadImp::threadBody, this, THR_NEW_LWP | THR_JOINABLE, &spawned, &threadHandle,
                          ACE_DEFAULT_THREAD_PRIORITY, 0, 0, 0, &name) == -1) {
        threadIdentifier = 0;
        return -1;
    }
    threadIdentifier = spawned;
    // The name is not stored back: the new thread already reads it, and ACE
    // hands back the very name it was given.
    if (wait && !isRunning())
        startEvent.wait();
    return 0;
}

int ReactorThreadImp::stop() {
    const bool wasRunning = isRunning();
    if (reactorPtr)
        reactorPtr->end_reactor_event_loop();
    // Only a spawned thread is waited for: an attached one belongs to
    // whoever attached it and signals no stop event.
    const bool spawned = threadHandle != ACE_hthread_t();
    if (wasRunning && spawned) {
        stopEvent.wait();
        // tests/cm/ReactorThreadTest reads this line.
        ENGINE_TRACE(kTraceInfo, "cm::ReactorThreadImp::stop", "Thread '%s', id(%d) stop success.\n ",
                     threadName.c_str(), osThreadId.load());
    }
    // Joined even when it had not reached its loop yet, so that nothing of
    // it outlives the reactor.
    if (spawned && !ACE_OS::thr_equal(ACE_Thread::self(), threadId())) {
        ACE_Thread::join(threadHandle, 0);
        threadHandle = ACE_hthread_t();
    }
    return 0;
}

long ReactorThreadImp::scheduleTimer(ACE_Event_Handler* handler, const void* act, const ACE_Time_Value& delay,
                                     bool repeat) {
    if (!reactorPtr)
        return -2;
    return reactorPtr->schedule_timer(handler, act, delay, repeat ? delay : ACE_Time_Value::zero);
}

int ReactorThreadImp::cancelTimer(long timerId) {
    if (!reactorPtr)
        return -2;
    return reactorPtr->cancel_timer(timerId, 0, 1);
}

int ReactorThreadImp::runEventLoop() {
    if (!reactorPtr)
        return -2;
    if (threadId() == 0)
        return -3;
    ENGINE_TRACE(kTraceInfo, "cm::ReactorThreadImp::runEventLoop", "Thread '%s', id(%d) start run event loop.",
                 threadName.c_str(), osThreadId.load());
    while (reactorPtr->reactor_event_loop_done() == 0) {
        ACE_Time_Value slice(0, LoopSliceUsec);
        reactorPtr->run_reactor_event_loop(slice);
        drainEvents();
    }
    // tests/cm/ReactorThreadTest reads this line.
    ENGINE_TRACE(kTraceInfo, "cm::ReactorThreadImp::runEventLoop", "Thread '%s', id(%d) exit.", threadName.c_str(),
                 osThreadId.load());
    return 0;
}

int ReactorThreadImp::postEvent(IEvent* event) {
    if (threadId() == 0 || !reactorPtr)
        return -3;
    bool wasEmpty;
    {
        ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, eventsLock, -1);
        wasEmpty = events.empty();
        events.push_back(event);
    }
    // Only the first event of a batch wakes the thread; later ones ride on
    // that notification or on the next pass of the loop.
    if (wasEmpty)
        reactorPtr->notify(queueHandle.get(), ACE_Event_Handler::READ_MASK);
    return 0;
}

void ReactorThreadImp::onThreadStart() {
    osThreadId = ACE_OS::thr_gettid();
    threadIdentifier = ACE_Thread::self();
    becomeReactorOwner();
    setRunning(true);
    startEvent.signal();
    // tests/cm/ReactorThreadTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::ReactorThreadImp::onThreadStart", "Thread %d started.", osThreadId.load());
}

void ReactorThreadImp::onThreadStop() {
    // tests/cm/ReactorThreadTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::ReactorThreadImp::onThreadStop", "Thread %d stopped.", osThreadId.load());
    setRunning(false);
    stopEvent.signal();
}

void ReactorThreadImp::onThreadAttached() {
    ACE::init();
    osThreadId = ACE_OS::thr_gettid();
    threadIdentifier = ACE_Thread::self();
    becomeReactorOwner();
    setRunning(true);
    // tests/cm/ReactorThreadTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::ReactorThreadImp::onThreadAttached", "Thread %d attached.", osThreadId.load());
}

void ReactorThreadImp::onThreadDeattached() {
    // tests/cm/ReactorThreadTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::ReactorThreadImp::onThreadDeattached", "Thread %d deattached.", osThreadId.load());
    setRunning(false);
}

bool ReactorThreadImp::isRunning() const {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, runningLock, false);
    return running;
}

ACE_THR_FUNC_RETURN ReactorThreadImp::threadBody(void* self) {
    ReactorThreadImp* thread = static_cast<ReactorThreadImp*>(self);
    thread->onThreadStart();
    const long result = thread->runEventLoop();
    thread->onThreadStop();
    return reinterpret_cast<ACE_THR_FUNC_RETURN>(result);
}

void ReactorThreadImp::becomeReactorOwner() {
    reactorPtr->owner(ACE_Thread::self());
    AceLogBackend::install();
}

void ReactorThreadImp::setRunning(bool value) {
    ACE_GUARD(ACE_Thread_Mutex, guard, runningLock);
    running = value;
}

void ReactorThreadImp::drainEvents() {
    std::list<IEvent*> batch;
    {
        ACE_GUARD(ACE_Thread_Mutex, guard, eventsLock);
        batch.splice(batch.end(), events);
    }
    processEvents(batch);
}

void ReactorThreadImp::processEvents(std::list<IEvent*>& batch) {
    // A failing event is reported and still released, and the rest of the
    // batch runs.
    for (IEvent* event : batch) {
        guarded(event, &IEvent::run);
        guarded(event, &IEvent::release);
    }
}

// Events that never ran are not run now, but they are released so that what
// they own (a session, say) is freed while the reactor still exists.
void ReactorThreadImp::releaseDroppedEvents() {
    std::list<IEvent*> dropped;
    {
        ACE_GUARD(ACE_Thread_Mutex, guard, eventsLock);
        dropped.splice(dropped.end(), events);
    }
    for (IEvent* event : dropped)
        guarded(event, &IEvent::release);
}

}  // namespace cm
