#include "ReplyWaiter.h"

#include <ace/OS_NS_sys_time.h>

ReplyWaiter::ReplyWaiter()
    : event(0)
{
}

void ReplyWaiter::arm()
{
    event.reset();
}

void ReplyWaiter::deliver(int result)
{
    outcome = result;
    event.signal();
}

bool ReplyWaiter::wait(int seconds, int& result)
{
    ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(seconds);
    const bool answered = event.wait(&deadline, 1) == 0;
    if (answered)
        result = outcome;
    event.reset();
    return answered;
}
