// The handle through which the engine uses the IO thread; it owns the
// implementation and forwards to it.
#pragma once

#include <ace/Event_Handler.h>
#include <ace/Thread.h>
#include <ace/Time_Value.h>

#include <memory>

class ACE_Reactor;

namespace cm {

class IEvent;
class ReactorThreadImp;

class ReactorThread {
public:
    // Builds its own implementation with the monotonic timer clock.
    ReactorThread();
    // imp may be null: every operation then gives -2.
    explicit ReactorThread(std::unique_ptr<ReactorThreadImp> imp);
    virtual ~ReactorThread();
    ReactorThread(const ReactorThread&) = delete;
    ReactorThread& operator=(const ReactorThread&) = delete;

    virtual int start(bool wait);
    virtual int stop();
    virtual long scheduleTimer(ACE_Event_Handler* handler, const void* act, const ACE_Time_Value& delay, bool repeat);
    virtual int cancelTimer(long timerId);
    virtual int runEventLoop();
    virtual int postEvent(IEvent* event);

    // 0 without an implementation or before the thread was spawned.
    ACE_thread_t threadId() const;
    // Null without an implementation.
    ACE_Reactor* reactor() const;
    // Whether the caller runs on this thread (the rule that decides between
    // doing work at once and posting it).
    bool isCurrentThread() const;

private:
    std::unique_ptr<ReactorThreadImp> imp;
};

}  // namespace cm
