// The IO thread: an ACE select reactor (sockets, timers, notifications) and,
// beside it, a FIFO of posted events, both served by one thread.
#pragma once

#include "MonotonicClock.h"

#include <ace/Event_Handler.h>
#include <ace/Manual_Event.h>
#include <ace/Thread.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>

class ACE_Reactor;

namespace cm {

class IEvent;

class ReactorThreadImp {
public:
    // Wakes the thread for the event queue through a reactor notification.
    class QueueEventHandle : public ACE_Event_Handler {
    public:
        explicit QueueEventHandle(ReactorThreadImp* owner);
        ~QueueEventHandle() override;
        int handle_input(ACE_HANDLE) override;

    private:
        ReactorThreadImp* owner;
    };

    // The integer is not used. timerClock drives the reactor's timer queue.
    explicit ReactorThreadImp(int unused, MonotonicClock::Source timerClock = &MonotonicClock::now);
    virtual ~ReactorThreadImp();
    ReactorThreadImp(const ReactorThreadImp&) = delete;
    ReactorThreadImp& operator=(const ReactorThreadImp&) = delete;

    // 0, or -1 when the thread cannot be spawned. With wait, returns once
    // the thread runs.
    virtual int start(bool wait);
    // Ends the loop and waits for a running thread to leave it. Never call
    // it on the IO thread itself.
    virtual int stop();
    virtual long scheduleTimer(ACE_Event_Handler* handler, const void* act, const ACE_Time_Value& delay, bool repeat);
    virtual int cancelTimer(long timerId);
    // Serves the reactor and the queue on the calling thread until stopped.
    virtual int runEventLoop();
    // Takes the event (0), or -3 when there is no thread to run it (the
    // caller keeps it). Any thread.
    virtual int postEvent(IEvent* event);
    virtual void onThreadStart();
    virtual void onThreadStop();
    // For a thread that runs runEventLoop itself instead of a spawned one.
    virtual void onThreadAttached();
    virtual void onThreadDeattached();

    // 0 until spawned (and again 0 when spawning failed).
    ACE_thread_t threadId() const { return threadIdentifier.load(); }
    ACE_Reactor* reactor() const { return reactorPtr.get(); }
    bool isRunning() const;

private:
    static ACE_THR_FUNC_RETURN threadBody(void* self);
    void becomeReactorOwner();
    void setRunning(bool value);
    void drainEvents();
    void processEvents(std::list<IEvent*>& batch);
    void releaseDroppedEvents();

    std::string threadName;
    std::atomic<ACE_thread_t> threadIdentifier;
    // The kernel's id of the thread, the number the log lines show.
    std::atomic<int> osThreadId;
    ACE_Manual_Event stopEvent;
    ACE_hthread_t threadHandle;
    std::unique_ptr<ACE_Reactor> reactorPtr;
    ACE_Manual_Event startEvent;
    // Raw: the queue disposes of each event through IEvent::release.
    std::list<IEvent*> events;
    ACE_Thread_Mutex eventsLock;
    std::unique_ptr<QueueEventHandle> queueHandle;
    bool running;
    mutable ACE_Thread_Mutex runningLock;
};

}  // namespace cm
