// The IO thread: start and stop hand-over, the order and batching of posted
// events, failing events, posting without a thread, and the timer clock.
#include "IOThread.h"
#include "IEvent.h"
#include "IoThreadRunner.h"
#include "ManualClock.h"
#include "ReactorThreadImp.h"
#include "ThreadProxy.h"
#include "TraceRecorder.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Timer_Queue.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using cmtest::TraceRecorder;

namespace {

// Runs a function; counts its own destruction.
class FunctionEvent : public cm::IEvent {
public:
    // The counter may be null, for events whose end no test waits for.
    FunctionEvent(std::function<void()> work, std::atomic<int>* released = nullptr)
        : work(std::move(work)), released(released) {}
    // Counting here and not in run() lets a test see that the thread has let go of the event,
    // whether the event returned, threw or never ran.
    ~FunctionEvent() override {
        if (released)
            ++*released;
    }
    int run() override {
        work();
        return 0;
    }

private:
    std::function<void()> work;
    std::atomic<int>* released;
};

// Holds the IO thread inside one event until opened, so that what is posted
// meanwhile lands in one later batch.
class Gate {
public:
    // The event keeps a pointer to this gate, so the gate has to live until the event has run. The
    // tests get there by waiting for events queued behind it.
    cm::IEvent* event() {
        return new FunctionEvent([this]() {
            std::unique_lock<std::mutex> hold(lock);
            entered = true;
            changed.notify_all();
            // Waiting gives up the lock, so open() can take it from another thread. The predicate
            // also lets the event straight through when open() came first.
            changed.wait(hold, [this]() { return isOpen; });
        });
    }
    // Call this before posting the events under test. Until the gate's event has been entered,
    // they could still land in the same batch as the gate itself.
    void waitEntered() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this]() { return entered; });
    }
    void open() {
        std::lock_guard<std::mutex> hold(lock);
        isOpen = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool isOpen = false;
};

class ReactorThreadTest : public ::testing::Test {
protected:
    // The recorder is shared by the whole process, so lines of an earlier test would otherwise be
    // counted in this one.
    void SetUp() override { TraceRecorder::instance().clear(); }

    std::string threadLine(const char* format) {
        char text[128];
        std::snprintf(text, sizeof text, format, 0);
        return text;
    }
};

TEST_F(ReactorThreadTest, StartWithWaitReturnsOnceTheThreadRuns) {
    auto owned = std::make_unique<cm::ReactorThreadImp>(0);
    // Ownership moves into the IOThread below; this plain pointer stays usable for as long as that
    // object lives.
    cm::ReactorThreadImp* imp = owned.get();
    cm::IOThread thread(std::move(owned));
    ASSERT_EQ(0, thread.start(true));
    // Asked once and not polled: after start(true) the loop must already count as running.
    EXPECT_TRUE(imp->isRunning());
    EXPECT_NE(0u, thread.threadId());
    // The start line follows the hand-over.
    EXPECT_TRUE(TraceRecorder::instance().waitFor("started.", std::chrono::seconds(10)));
    EXPECT_FALSE(thread.isCurrentThread());
}

TEST_F(ReactorThreadTest, StartWithoutWaitRunsSoon) {
    auto owned = std::make_unique<cm::ReactorThreadImp>(0);
    cm::ReactorThreadImp* imp = owned.get();
    cm::IOThread thread(std::move(owned));
    ASSERT_EQ(0, thread.start(false));
    // Without the wait, start may return before the loop runs, so here the state has to be polled.
    EXPECT_TRUE(cmtest::waitUntil([imp]() { return imp->isRunning(); }));
}

TEST_F(ReactorThreadTest, EventsFromSeveralThreadsRunInPostingOrder) {
    cm::IOThread thread;
    ASSERT_EQ(0, thread.start(true));
    const int posters = 4, perPoster = 500;
    std::mutex postLock;
    // Guarded by postLock, unlike ranTickets, which only events on the IO thread write and which
    // the test reads after they are released.
    int nextTicket = 0;
    std::vector<int> ranTickets;
    std::atomic<int> released(0);
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&]() {
            for (int i = 0; i < perPoster; ++i) {
                // The ticket is drawn in the same critical section as the
                // append, so ticket order is queue order.
                std::lock_guard<std::mutex> hold(postLock);
                const int ticket = nextTicket++;
                // A failed assertion leaves only this poster's function. The releases then missing
                // show up as a time-out in the wait below.
                ASSERT_EQ(0, thread.postEvent(new FunctionEvent(
                                 [&ranTickets, ticket]() { ranTickets.push_back(ticket); }, &released)));
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Waits for 4 * 500 = 2000 releases. An event is released after its run, so the atomic counter
    // also makes the tickets it pushed visible to this thread.
    ASSERT_TRUE(cmtest::waitUntil([&]() { return released == posters * perPoster; }));
    ASSERT_EQ(std::size_t(posters * perPoster), ranTickets.size());
    // Ticket i must stand at place i, which rules out lost, doubled and swapped events in one
    // pass.
    for (int i = 0; i < posters * perPoster; ++i)
        ASSERT_EQ(i, ranTickets[i]);
}

TEST_F(ReactorThreadTest, EventPostedDuringABatchRunsInALaterBatch) {
    cm::IOThread thread;
    ASSERT_EQ(0, thread.start(true));
    Gate gate;
    std::vector<std::string> order;
    std::atomic<int> released(0);
    // The gate's event carries no counter, so the three releases awaited below are those of
    // "first", "second" and "posted by first".
    ASSERT_EQ(0, thread.postEvent(gate.event()));
    gate.waitEntered();
    thread.postEvent(new FunctionEvent(
        [&]() {
            order.push_back("first");
            thread.postEvent(new FunctionEvent([&]() { order.push_back("posted by first"); }, &released));
        },
        &released));
    // Queued before the gate opens, so it shares a batch with "first". The event that "first"
    // posts while running must come after it, although "first" itself has finished by then.
    thread.postEvent(new FunctionEvent([&]() { order.push_back("second"); }, &released));
    gate.open();
    ASSERT_TRUE(cmtest::waitUntil([&]() { return released == 3; }));
    EXPECT_EQ((std::vector<std::string>{"first", "second", "posted by first"}), order);
}

TEST_F(ReactorThreadTest, ThrowingEventIsLoggedOnceAndTheBatchGoesOn) {
    cm::IOThread thread;
    ASSERT_EQ(0, thread.start(true));
    Gate gate;
    std::atomic<int> released(0);
    std::atomic<bool> nextRan(false);
    thread.postEvent(gate.event());
    gate.waitEntered();
    cm::IEvent* throwing = new FunctionEvent([]() { throw std::runtime_error("broken"); }, &released);
    char address[32];
    // The address is put into text before posting, because afterwards the event belongs to the
    // thread and may be gone at any moment.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(throwing));
    thread.postEvent(throwing);
    thread.postEvent(new FunctionEvent([&]() { nextRan = true; }, &released));
    gate.open();
    // Two releases mean that the throwing event was let go as well, not only the one behind it.
    ASSERT_TRUE(cmtest::waitUntil([&]() { return released == 2; }));
    EXPECT_TRUE(nextRan);
    // The two counts work together: one failure line in total, and that line names the throwing
    // event. A second line for the same failure, or one for its neighbour, would break the first
    // check.
    EXPECT_EQ(1, TraceRecorder::instance().count("Run event "));
    EXPECT_EQ(1, TraceRecorder::instance().count(std::string("Run event ") + address + " error."));
}

TEST_F(ReactorThreadTest, EmptyProxyFunctionCountsAsAFailingEvent) {
    cm::IOThread thread;
    ASSERT_EQ(0, thread.start(true));
    cm::ThreadProxy proxy(&thread);
    // Calling an empty std::function throws std::bad_function_call, so the expected outcome is
    // that of any other throwing event: one line, and the queue goes on.
    proxy.post(std::function<void()>());
    std::atomic<bool> after(false);
    proxy.post([&]() { after = true; });
    // The second function is posted behind the empty one, so once it has run, the failure line is
    // already there to count.
    ASSERT_TRUE(cmtest::waitUntil([&]() { return after.load(); }));
    EXPECT_EQ(1, TraceRecorder::instance().count("Run event "));
}

TEST_F(ReactorThreadTest, PostingBeforeStartIsRefusedAndNothingRuns) {
    cm::IOThread thread;
    std::atomic<int> released(0);
    std::atomic<bool> ran(false);
    FunctionEvent* event = new FunctionEvent([&]() { ran = true; }, &released);
    // There is an implementation here but no thread yet, which gives -3, as against -2 when the
    // implementation itself is absent.
    EXPECT_EQ(-3, thread.postEvent(event));
    EXPECT_EQ(-3, thread.runEventLoop());
    // Refused means not taken: the event is still the caller's.
    EXPECT_EQ(0, released);
    // The refused event has to be let go by hand, or it would leak.
    event->release();
    // This post gives no result to check. Work kept from before the start would run ahead of
    // "later", so ran still being false at the end shows that nothing was kept.
    cm::ThreadProxy(&thread).post([&]() { ran = true; });
    ASSERT_EQ(0, thread.start(true));
    std::atomic<bool> later(false);
    cm::ThreadProxy(&thread).post([&]() { later = true; });
    ASSERT_TRUE(cmtest::waitUntil([&]() { return later.load(); }));
    EXPECT_FALSE(ran);
}

TEST_F(ReactorThreadTest, WithoutImplementationEveryOperationGivesMinusTwo) {
    cm::ReactorThread thread(nullptr);
    EXPECT_EQ(-2, thread.start(true));
    EXPECT_EQ(-2, thread.stop());
    EXPECT_EQ(-2, thread.postEvent(nullptr));
    EXPECT_EQ(-2, thread.runEventLoop());
    EXPECT_EQ(-2, thread.scheduleTimer(nullptr, nullptr, ACE_Time_Value(1), false));
    EXPECT_EQ(-2, thread.cancelTimer(1));
    // These two have no error code to return; null and false take its place.
    EXPECT_EQ(nullptr, thread.reactor());
    EXPECT_FALSE(thread.isCurrentThread());
}

TEST_F(ReactorThreadTest, StopFromAnotherThreadWaitsForTheLoopToEnd) {
    auto owned = std::make_unique<cm::ReactorThreadImp>(0);
    cm::ReactorThreadImp* imp = owned.get();
    cm::IOThread thread(std::move(owned));
    ASSERT_EQ(0, thread.start(true));
    // A value that stop is not expected to return, so a result that was never assigned fails the
    // check.
    int result = -100;
    std::thread stopper([&]() { result = thread.stop(); });
    // The join comes before result is read, which is why a plain int is enough.
    stopper.join();
    EXPECT_EQ(0, result);
    // Not polled: stop must not return to the other thread while the loop still runs.
    EXPECT_FALSE(imp->isRunning());
    TraceRecorder& trace = TraceRecorder::instance();
    const int stopped = trace.find("stopped.");
    const int success = trace.find("stop success.");
    ASSERT_GE(stopped, 0);
    ASSERT_GE(success, 0);
    // The loop's own line has to precede the caller's success line; the other way round, stop
    // would have returned without waiting. Both are checked for presence first, since an order
    // means nothing for a missing line.
    EXPECT_LT(stopped, success);
    EXPECT_GE(trace.find("exit."), 0);
    // A stopped thread takes no more work.
    std::atomic<bool> ran(false);
    cm::ThreadProxy(&thread).post([&]() { ran = true; });
    // That something does not happen can only be seen by giving it time, here 60 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(ran);
}

TEST_F(ReactorThreadTest, StopOnAThreadThatDoesNotRunLogsNothing) {
    cm::IOThread thread;
    // Stopping a thread that was never started counts as success, so callers need not check first.
    EXPECT_EQ(0, thread.stop());
    EXPECT_TRUE(TraceRecorder::instance().lines().empty());
}

TEST_F(ReactorThreadTest, AttachedThreadRunsTheLoopItself) {
    auto owned = std::make_unique<cm::ReactorThreadImp>(0);
    cm::ReactorThreadImp* imp = owned.get();
    cm::IOThread thread(std::move(owned));
    std::atomic<bool> attached(false);
    int loopResult = -100;
    // Here the test supplies the thread and start is never called. The order matters: attach, run
    // the loop until it is stopped, then detach.
    std::thread own([&]() {
        imp->onThreadAttached();
        attached = true;
        loopResult = imp->runEventLoop();
        imp->onThreadDeattached();
    });
    // Posting has to wait for the attachment, since a thread not yet known refuses events with -3.
    ASSERT_TRUE(cmtest::waitUntil([&]() { return attached.load(); }));
    std::atomic<bool> ran(false);
    EXPECT_EQ(0, thread.postEvent(new FunctionEvent([&]() { ran = true; })));
    EXPECT_TRUE(cmtest::waitUntil([&]() { return ran.load(); }));
    // The loop runs until it is told to stop, so this must come before the join, and loopResult
    // may only be read after both.
    thread.stop();
    own.join();
    EXPECT_EQ(0, loopResult);
    // The leading space keeps the "deattached." line from being counted here too.
    EXPECT_EQ(1, TraceRecorder::instance().count(" attached."));
    EXPECT_EQ(1, TraceRecorder::instance().count("deattached."));
}

class TimeoutCounter : public ACE_Event_Handler {
public:
    // Returning 0 tells the reactor that the handler wants to stay in use; -1 would make it drop
    // the timer.
    int handle_timeout(const ACE_Time_Value&, const void*) override {
        ++fired;
        return 0;
    }
    // Atomic because the IO thread counts while the test's thread polls.
    std::atomic<int> fired{0};
};

TEST_F(ReactorThreadTest, TimersFollowTheTimerClockNotTheTimeThatPasses) {
    cm::IOThread thread(std::make_unique<cm::ReactorThreadImp>(0, &cmtest::ManualClock::now));
    ASSERT_EQ(0, thread.start(true));
    TimeoutCounter handler;
    long timerId = -1;
    // Scheduled on the IO thread, with timerId read only after the work is done. The delay is
    // 300000 microseconds, or 0.3 s of the manual clock: set at 1000, the timer is due at 1000.3.
    ASSERT_TRUE(cmtest::runOnThread(
        thread, [&]() { timerId = thread.scheduleTimer(&handler, nullptr, ACE_Time_Value(0, 300000), false); }));
    ASSERT_GE(timerId, 0);
    // Real time passes, the timer clock stands still: no time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(0, handler.fired);
    // One second takes the clock from 1000 to 1001, past the due time of 1000.3.
    cmtest::ManualClock::advance(1);
    EXPECT_TRUE(cmtest::waitUntil([&]() { return handler.fired == 1; }));
    // Scheduling and cancelling share one piece of work, so the loop gets no chance to fire the
    // timer in between. The 1 is the number of timers cancelled.
    ASSERT_TRUE(cmtest::runOnThread(thread, [&]() {
        timerId = thread.scheduleTimer(&handler, nullptr, ACE_Time_Value(5), false);
        EXPECT_EQ(1, thread.cancelTimer(timerId));
    }));
    // Ten seconds is beyond the cancelled timer's five, so it would fire now if it were still
    // queued.
    cmtest::ManualClock::advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, handler.fired);
    // The handler is declared after the thread and so destroyed before it; the loop has to end
    // while the handler still exists.
    thread.stop();
}

TEST_F(ReactorThreadTest, DefaultTimerClockIsTheMonotonicOne) {
    cm::IOThread thread;
    const ACE_Time_Value before = cm::MonotonicClock::now();
    // Taken between two readings of the monotonic clock, the timer queue's time must lie within
    // them. The thread need not be started for this.
    const ACE_Time_Value timerNow = thread.reactor()->timer_queue()->gettimeofday();
    const ACE_Time_Value after = cm::MonotonicClock::now();
    EXPECT_LE(before, timerNow);
    EXPECT_LE(timerNow, after);
    // Tells the two clocks apart: wall time counts from 1970, monotonic time commonly from system
    // start, so they should differ by far more than a day.
    EXPECT_GT(ACE_OS::gettimeofday() - timerNow, ACE_Time_Value(24 * 3600));
}

TEST_F(ReactorThreadTest, DestroyingTheThreadReleasesEventsThatNeverRan) {
    // Declared outside the block, because the event still counts itself here while the thread is
    // being destroyed.
    std::atomic<int> released(0);
    std::atomic<bool> ran(false);
    {
        cm::IOThread thread;
        ASSERT_EQ(0, thread.start(true));
        thread.stop();
        // Still taken (the thread has an id), but no loop will run it.
        EXPECT_EQ(0, thread.postEvent(new FunctionEvent([&]() { ran = true; }, &released)));
    }
    EXPECT_EQ(1, released);
    EXPECT_FALSE(ran);
}

}  // namespace
